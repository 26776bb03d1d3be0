// The fit rule, decided once for both sinks, and writes that fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "console/console.h"
#include "console_checks.h"
#include "example_lines.h"

namespace {

struct FitCase {
    std::string before;              // printed first with printText
    std::string text;                // then printed with printTextLine
    std::vector<std::string> lines;  // the lines that result
    const char* why;
};

std::vector<FitCase> fitCases() {
    const std::string a = "Anglicus Lingua: ";  // 17 bytes: the next text starts in column 18
    return {
        {a, std::string(63, 'x'), {a + std::string(63, 'x')}, "fills the line exactly: stays"},
        {a, std::string(64, 'x'), {a, std::string(64, 'x')}, "one byte more: moves to the next line"},
        {"", std::string(81, 'y'), {std::string(81, 'y')}, "at column 1 nothing moves, however long"},
        {std::string(79, 'z'), "!", {std::string(79, 'z') + "!"}, "one byte into the last column"},
        {std::string(79, 'z'), "!!", {std::string(79, 'z'), "!!"}, "two bytes from the last column"},
        {std::string(80, 'z'), "", {std::string(80, 'z')}, "an empty text never moves"},
        {std::string(80, 'z'), "w", {std::string(80, 'z'), "w"}, "past the last column"},
    };
}

// The rows that a line takes on a screen `width` wide.
std::vector<std::string> wrapped(const std::vector<std::string>& lines, std::size_t width) {
    std::vector<std::string> r;
    for (const std::string& l : lines) {
        for (std::size_t at = 0; at == 0 || at < l.size(); at += width) {
            std::string row = l.substr(at, width);
            while (!row.empty() && row.back() == ' ') row.pop_back();  // as the screen reads back
            r.push_back(row);
        }
    }
    return r;
}

TEST(FitRule, DecidesTheSameForRedirectedOutputAndTheScreen) {
    for (const FitCase& c : fitCases()) {
        FakeOperatingSystem file;
        startUp(file);
        printText(text(c.before));
        printTextLine(text(c.text));
        EXPECT_EQ(exitStatusOf(endProgram), 0);  // redirected lines go out at the end
        std::string expected;
        for (const std::string& l : c.lines) expected += l + "\r\n";
        EXPECT_EQ(file.written[kStandardOutput], expected) << c.why;

        FakeOperatingSystem term;
        term.useTerminal(80, 25, 1, 1);
        startUp(term);
        printText(text(c.before));
        printTextLine(text(c.text));
        std::vector<std::string> want = wrapped(c.lines, 80);
        want.emplace_back();  // the row the line end leads to, and no further
        EXPECT_EQ(rows(term.screen, 1, static_cast<int>(want.size())), want) << c.why;
        EXPECT_EQ(term.screen.cursor().row, static_cast<int>(want.size())) << c.why << ": no empty row";
    }
}

TEST(FitRule, RedirectedOutputCountsTabsToTheNextEighthColumn) {
    struct Case {
        std::string before, text;
        bool movesDown;
    };
    const Case cases[] = {
        {"\t", std::string(72, 'x'), false},  // the tab leads to column 9; 72 bytes fill 9 to 80
        {"\t", std::string(73, 'x'), true},
        {"abc\t\t", std::string(64, 'x'), false},  // columns 4, 9, 17
        {"abc\t\t", std::string(65, 'x'), true},
        {"1234567\t", std::string(72, 'x'), false},  // a tab in column 8 still goes to 9
        // Tabs past the first eight bytes, and among many: columns 10 to 17,
        // and 12 to 17 with five more after it.
        {"123456789\t", std::string(64, 'x'), false},
        {"123456789\t", std::string(65, 'x'), true},
        {"abcdefghijk\tmnopq", std::string(59, 'x'), false},
        {"abcdefghijk\tmnopq", std::string(60, 'x'), true},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        startUp(os);
        printText(text(c.before));
        printTextLine(text(c.text));
        EXPECT_EQ(exitStatusOf(endProgram), 0);
        EXPECT_EQ(os.written[kStandardOutput], c.before + (c.movesDown ? "\r\n" : "") + c.text + "\r\n")
            << c.before.size() << " " << c.text.size();
    }
}

TEST(Output, AFailedWriteRaisesTheErrorOfItsCause) {
    struct Case {
        int err;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {ENOSPC, 61, "Disk full"},
#ifdef EDQUOT  // a C library without disk quotas has no code for them
        {EDQUOT, 61, "Disk full"},
#endif
        {EFBIG, 61, "Disk full"},
        {EACCES, 70, "Permission denied"},
        {EPERM, 70, "Permission denied"},
        {EROFS, 70, "Permission denied"},
        {ENXIO, 68, "Device unavailable"},
        {ENODEV, 68, "Device unavailable"},
        {EIO, 25, "Device fault"},
        {EBADF, 57, "Device I/O error"},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.setArguments({"03-05-2024"});
        os.failingWrite = 1;  // the first line is lost; the report says why
        os.failingErrno = c.err;
        EXPECT_EQ(runProgramOnFake(os), c.status) << c.err;
        EXPECT_EQ(maskAddress(os.written[kStandardOutput]),
                  "\r\n" + c.message + " in line No line number in module FASTIKAL at address XXXX:XXXX\r\n");
        EXPECT_EQ(os.written.count(kStandardError), 0u) << "the report said it";

        FakeOperatingSystem report;  // the report itself cannot be written: standard error says it
        report.setArguments({"HELLO"});
        report.failingWrite = 1;
        report.failingErrno = c.err;
        EXPECT_EQ(runProgramOnFake(report), c.status) << c.err;
        EXPECT_EQ(report.written[kStandardOutput], "");
        EXPECT_EQ(report.written[kStandardError], "fastikal: " + c.message + ": " + std::strerror(c.err) + "\n");
    }
}

// Redirected, a run's bytes go out in one write, report and all, so that
// runs writing into one pipe never interleave their lines.
TEST(Output, RedirectedOutputGoesOutInOneWrite) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;
    };
    const Case cases[] = {
        {{"03-05-2024"}, 0, kThreeLines},
        {{"HELLO"}, 5, "\r\nIllegal function call in line No line number in module FASTIKAL at address XXXX:XXXX\r\n"},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.setArguments(c.arguments);
        EXPECT_EQ(runProgramOnFake(os), c.status) << c.arguments[0];
        EXPECT_EQ(maskAddress(os.written[kStandardOutput]), c.output) << c.arguments[0];
        EXPECT_EQ(os.writeCalls, 1) << c.arguments[0];
    }
}

// The address that a failed write of the gathered lines reports is the one
// that the first line's own write would have reported: that of the
// statement that printed it, as on a terminal, where each line goes out
// as it ends.
//
// The address in the report of a run of `os` with the date `date`,
// ending with `status`; empty when there is none.
std::string reportedAddress(FakeOperatingSystem& os, const std::string& date, int status) {
    os.setArguments({date});
    EXPECT_EQ(runProgramOnFake(os), status) << date;
    std::smatch m;
    const std::string output = os.written[kStandardOutput];
    const bool found = std::regex_search(output, m, std::regex("at address ([0-9A-F]{4}:[0-9A-F]{4})"));
    EXPECT_TRUE(found) << output;
    return found ? m[1].str() : "";
}

TEST(Output, AFailedGatheredWriteIsReportedAtTheFirstLine) {
    FakeOperatingSystem file;
    file.failingWrite = 1;
    file.failingErrno = EIO;  // "Device fault", 25
    const std::string gathered = reportedAddress(file, "03-05-2024", 25);

    FakeOperatingSystem term;
    term.useTerminal(132, 25, 1, 1);    // the report fits on one row
    term.inputIsTerminal = false;       // no prompt to wait at
    term.environment["TERM"] = "dumb";  // no cursor request: the first write is the first line
    term.failingWrite = 1;
    term.failingErrno = EIO;
    EXPECT_EQ(gathered, reportedAddress(term, "03-05-2024", 25));

    FakeOperatingSystem bad;  // a date that cannot be read names another statement
    EXPECT_NE(reportedAddress(bad, "HELLO", 5), gathered);
}

TEST(Output, ClosedStandardDescriptorsEndWithTheStatusAndNoSilence) {
    struct Case {
        std::vector<int> closed;
        int status;
        std::string standardError;
    };
    const Case cases[] = {
        {{kStandardOutput}, 57, "fastikal: Device I/O error: " + std::string(std::strerror(EBADF)) + "\n"},
        {{kStandardOutput, kStandardError}, 57, ""},
        {{kStandardInput}, 0, ""},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.closedDescriptors = c.closed;
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), c.status);
        EXPECT_EQ(os.written[kStandardError], c.standardError);
        EXPECT_FALSE(os.written.contains(FakeOperatingSystem::kPrinterFd));
        expectAllPutBack(os);
    }
}

}  // namespace
