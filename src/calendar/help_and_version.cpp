/*
 * Matches the command tail against two fixed words and, on a match, prints a constant table of
 * lines and ends the program. Any other tail falls through both tests and control goes back to the
 * caller. The tail is classified before anything is printed, so a date run gets no stray output.
 */
#include "calendar/help_and_version.h"

#include <array>
#include <span>
#include <string_view>

#include "console/console.h"
#include "os/os.h"
#include "runtime/text.h"

namespace {

// Every line fits an 80-column screen line; the platform's own lines follow.
constexpr std::array<std::string_view, 8> kUsageLines = {
    "Usage: fastikal [MM-DD-YYYY]",
    "       fastikal --help | --version",
    "Names the date (month, day, year) the Roman way, with its English gloss and",
    "the ordinary date, on three lines; with no date, names today's.",
    "Exit status: 0 when printed; n after run-time error n: 5 for a date without",
    "two dashes, 6 for a number too large, 13 for a number ending in % or & that",
    "is no whole number in range, 24 to 72 when the output cannot be written",
    "(61 disk full, 70 permission denied, 57 any other); 255 on a fatal failure.",
};

// FASTIKAL_VERSION must be a string literal, because it is joined to its neighbour at compile
// time.
constexpr std::array<std::string_view, 2> kVersionLines = {
    "fastikal " FASTIKAL_VERSION,
    "Names a calendar date the Roman way.",
};

enum class Request { none, help, version };

// Trimming narrows only the view, not the text: "--HELP  " matches, "--HELP X" gives none.
Request requestIn(const TempText& tail) {
    std::string_view words = tail.view();
    while (!words.empty() && words.back() == ' ') words.remove_suffix(1);
    if (words == "--HELP") return Request::help;
    if (words == "--VERSION") return Request::version;
    return Request::none;
}

void printLines(std::span<const std::string_view> lines) {
    for (const std::string_view line : lines) {
        statementHook();
        printTextLine(line);
    }
}

// An omitted `more` is an empty span and prints nothing. endProgram must not return, or
// [[noreturn]] would be broken.
[[noreturn]] void printAndEnd(std::span<const std::string_view> lines, std::span<const std::string_view> more = {}) {
    printLines(lines);
    printLines(more);
    statementHook();
    endProgram();
}

}  // namespace

void answerHelpOrVersion() {
    statementHook();
    const Request request = requestIn(commandTail());
    if (request == Request::help) printAndEnd(kUsageLines, operatingSystem().helpLines());
    if (request == Request::version) printAndEnd(kVersionLines);
}
