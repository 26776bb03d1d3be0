/*
 * Hands out a view of constant static lines, which stays valid for the whole run.
 */
#include "posix/posix_os.h"

#include <array>

namespace {

// A count larger than the lines given would add empty ones.
constexpr std::array<std::string_view, 3> kLines = {
    "Ended by signal n, 128+n: 130 after Ctrl-C (SIGINT), 141 when the reader of",
    "a pipe has gone (SIGPIPE), 143 on SIGTERM, 129 on SIGHUP.",
    "Manual: man fastikal (in the sources: man -l man/fastikal.1)",
};

}  // namespace

std::span<const std::string_view> PosixOperatingSystem::helpLines() { return kLines; }
