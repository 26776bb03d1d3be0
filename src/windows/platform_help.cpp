/*
 * Supplies the Windows help lines from a constant table.
 */
#include "windows/windows_os.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 2> kLines = {
    "Ctrl-C or Ctrl-Break: 0xC000013A, the exit code of any program Ctrl-C ends.",
    "More: README.txt beside fastikal.exe",
};

}  // namespace

// The span outlives the call because kLines has static storage.
std::span<const std::string_view> WindowsOperatingSystem::helpLines() { return kLines; }
