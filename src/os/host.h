// What each platform's folder gives the portable code besides its layer's
// services: the layer itself, its standard printer, where its image starts
// and its own lines of --help. The build links one platform's definitions,
// so the portable code never asks which platform it is on.
#pragma once

#include <span>
#include <string_view>

#include "os/os.h"

// The operating-system layer of the platform the program was built for,
// made from what main was given. Called once, at the start.
OperatingSystem& hostOperatingSystem(int argc, char** argv, char** envp);

// The standard printer, for printer echo when FASTIKAL_PRINTER names none:
// a device, which is opened only if it exists.
const char* defaultPrinterPath();

// The first byte of the program's image as loaded (the object format's own
// symbol), so that a code address can be counted from it.
const char* imageStart();

// The lines of --help that differ by platform, of at most 80 columns: how
// the program ends when the system ends it, and where its documentation is
// read there.
std::span<const std::string_view> platformHelpLines();
