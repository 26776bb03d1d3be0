#include "calendar/help_and_version.h"

#include <array>
#include <span>
#include <string_view>

#include "console/console.h"
#include "runtime/text.h"

namespace {

// Every line fits an 80-column screen line.
constexpr std::array<std::string_view, 6> kUsageLines = {
    "Usage: fastikal [MM-DD-YYYY]",
    "       fastikal --help | --version",
    "Names the date (month, day, year) the Roman way, with its English gloss and",
    "the ordinary date, on three lines; with no date, names today's.",
    "Exit status: 0 when printed, n after run-time error n, 255 on a fatal failure.",
    "Manual: man fastikal",
};

constexpr std::array<std::string_view, 2> kVersionLines = {
    "fastikal " FASTIKAL_VERSION,
    "Names a calendar date the Roman way.",
};

enum class Request { none, help, version };

Request requestIn(const TempText& tail) {
    std::string_view words = tail.view();
    while (!words.empty() && words.back() == ' ') words.remove_suffix(1);
    if (words == "--HELP") return Request::help;
    if (words == "--VERSION") return Request::version;
    return Request::none;
}

[[noreturn]] void printAndEnd(std::span<const std::string_view> lines) {
    for (const std::string_view line : lines) {
        statementHook();
        printTextLine(line);
    }
    statementHook();
    endProgram();
}

}  // namespace

void answerHelpOrVersion() {
    statementHook();
    const Request request = requestIn(commandTail());
    if (request == Request::help) printAndEnd(kUsageLines);
    if (request == Request::version) printAndEnd(kVersionLines);
}
