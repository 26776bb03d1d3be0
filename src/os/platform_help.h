// The lines of --help that differ by platform: how the program ends when
// the system ends it, and where its documentation is read there.
#pragma once

#include <span>
#include <string_view>

// Lines of at most 80 columns, for the end of the usage text.
std::span<const std::string_view> platformHelpLines();
