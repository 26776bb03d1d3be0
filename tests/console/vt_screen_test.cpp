// The VT and plain back ends: the cursor query within its bound, glyphs
// that steer nothing, plain lines.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal_answers.h"
#include "console_checks.h"
#include "example_lines.h"

namespace {

// From the last row, where the placed output and the plain lines differ:
// placed, the last row keeps its content; plain, the whole screen scrolls.
TEST(VtScreen, UsesTheAnswerWithinTheBoundAndOtherwiseWritesPlainLines) {
    const std::vector<std::string> placed{"R3", "R4", "AB", "CD", "R5"};
    const std::vector<std::string> plain{"R2", "R3", "R4", "AB", "CD"};
    struct Case {
        const char* term;  // nullptr: no TERM
        bool answersCursor, answersAttributes;
        long long delayMs;
        bool placedOutput;
        int queries;
        const char* why;
    };
    const Case cases[] = {
        {"xterm", true, true, 0, true, 1, "at once"},
        {"xterm", true, true, 150, true, 1, "over a slow link"},
        {"xterm", true, true, 900, true, 1, "over a very slow link"},
        {"xterm", true, true, kAnswerBoundMs + 100, false, 1, "past the bound"},
        {"xterm", false, true, 0, false, 1, "attributes without a position: known at once"},
        {"xterm", false, false, 0, false, 1, "nothing answers"},
        {"dumb", true, true, 0, false, 0, "a dumb terminal is not asked"},
        {"", true, true, 0, false, 0, "nor one without a name"},
        {nullptr, true, true, 0, false, 0, "nor one without TERM"},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        if (c.term != nullptr) os.environment["TERM"] = c.term;
        os.useTerminal(20, 5, 5, 1);
        if (c.term == nullptr) os.environment.erase("TERM");
        for (int r = 1; r <= 5; ++r)
            os.screen.fillRow(r, std::array{"R1", "R2", "R3", "R4", "R5"}[static_cast<std::size_t>(r - 1)]);
        os.answersCursor = c.answersCursor;
        os.answersAttributes = c.answersAttributes;
        os.answerDelayMs = c.delayMs;
        startUp(os);
        printTextLine("AB");
        printText("CD");
        EXPECT_EQ(exitStatusOf(endProgram), 0);
        EXPECT_EQ(rows(os.screen, 1, 5), c.placedOutput ? placed : plain) << c.why;
        EXPECT_EQ(os.positionQueries, c.queries) << c.why;
        if (c.placedOutput || c.term == nullptr || *c.term == '\0' || std::string(c.term) == "dumb") {
            EXPECT_LT(os.clockMs, 1000) << c.why << ": no wait for an answer that cannot come";
        }
        if (!c.answersCursor && c.answersAttributes) {
            EXPECT_LT(os.clockMs, 100) << c.why << ": the attributes alone say there is no position";
        }
        EXPECT_EQ(os.givenBack, "") << c.why << ": no answer byte is a key";
        EXPECT_EQ(os.leftInInput(), "") << c.why << ": nor left for the shell";
        expectAllPutBack(os);
    }
}

TEST(VtScreen, BytesFromTheEnvironmentAreGlyphsAndSteerNothing) {
    struct Case {
        std::string value;
        std::string shown;  // the first row
    };
    const Case cases[] = {
        {"\x1b]2;PWNED\x07", "←]2;PWNED•"},              // a window title
        {"\x1b]52;c;SGVsbG8=\x07", "←]52;c;SGVsbG8=•"},  // the clipboard
        {"\x1b[c\x1b[6n", "←[c←[6n"},                    // questions the terminal would answer
        {"\x1bP+q544e\x1b\\", "←P+q544e←\\"},            // a device control string
        {"\x9b"
         "31m",
         "¢31m"},  // a C1 introducer is a glyph too
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.environment["NO87"] = c.value;
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0);
        EXPECT_EQ(os.screen.row(1), c.shown);
        EXPECT_EQ(os.screen.row(2), kLine1) << "the lines follow below";
        EXPECT_EQ(os.positionQueries, 1) << "only our own question was answered";
        const std::string& out = os.written[kStandardOutput];
        const std::string before = out.substr(0, out.find("\x1b[6n"));
        for (char b : before) EXPECT_FALSE(static_cast<unsigned char>(b) < 0x20 && b != '\r' && b != '\n');
        EXPECT_EQ(os.givenBack, "");
        expectAllPutBack(os);
    }
    FakeOperatingSystem file;  // redirected, the bytes are the user's
    file.environment["NO87"] = "\x1b]2;t\x07";
    file.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(file), 0);
    EXPECT_EQ(file.written[kStandardOutput], "\x1b]2;t\x07\r\n" + kThreeLines);
}

// Text goes to the terminal a row at a time: printable bytes as they are,
// any other byte as its glyph, and each row ends where it would have ended
// with the bytes put one at a time.
TEST(VtScreen, TextOfGlyphsAndLettersWrapsWhereEachByteWould) {
    for (const char* term : {"xterm", "dumb"}) {
        FakeOperatingSystem os;
        os.environment["TERM"] = term;
        os.useTerminal(10, 5, 1, 1);
        startUp(os);
        printText(
            "ab\x01"
            "cdefgh\x9b"
            "ij\x7f"
            "klmnopqrstu");
        EXPECT_EQ(exitStatusOf(endProgram), 0);
        EXPECT_EQ(rows(os.screen, 1, 3), (std::vector<std::string>{"ab☺cdefgh¢", "ij⌂klmnopq", "rstu"})) << term;
        expectAllPutBack(os);
    }
}

TEST(VtScreen, APlainTerminalGetsLinesWithCarriageReturnsAndNoSequence) {
    FakeOperatingSystem os;
    os.environment["TERM"] = "dumb";
    os.useTerminal(40, 25, 1, 1);
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    const std::string& out = os.written[kStandardOutput];
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(rows(os.screen, 1, 8), kNarrowRows) << "the width from the window size";
    EXPECT_EQ(out,
              "Hodie: \r\na.d. III Non. Mar., a.u.c. MMDCCLXXVII\r\nAnglicus Lingua: \r\n"
              "3rd day before the Nones of Mar., From R\r\nome's Founding 2777\r\n"
              "(Invicem, [Anglicus] Christianus: \r\nMarch 5th, Anno Domini 2024)\r\n");
    expectAllPutBack(os);
}

// A window of no size, or a cursor outside the window, leaves no geometry
// to place anything by: plain lines, no region, no move.
TEST(VtScreen, AnUntrustedGeometryGivesPlainLines) {
    struct Case {
        TerminalSize size;
        int cursorRow, cursorColumn;
        int queries;
        const char* why;
    };
    const Case cases[] = {
        {{0, 0}, 3, 1, 0, "no size: not even asked"},
        {{80, 0}, 3, 1, 0, "no rows"},
        {{80, 2}, 3, 1, 1, "the cursor below the last row"},
        {{40, 25}, 3, 63, 1, "the cursor right of the last column"},
        {{40, 25}, 3, 41, 1, "the cursor one column past the last"},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, c.cursorRow, c.cursorColumn);
        os.windowSize = c.size;
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0) << c.why;
        EXPECT_EQ(os.positionQueries, c.queries) << c.why;
        const std::string& out = os.written[kStandardOutput];
        EXPECT_EQ(out.find("\x1b[", out.find("\x1b[c") == std::string::npos ? 0 : out.find("\x1b[c") + 3),
                  std::string::npos)
            << c.why << ": a sequence after the query";
        expectAllPutBack(os);
    }
}

// The bytes for a run alone on a terminal that answers at once: the area
// set between a save and a restore of the terminal's own cursor, nothing
// placed by an absolute move, line feeds to go down. From the last row the
// cursor goes up one and the area scrolls; past column 1, the column that
// the tty's carriage return after the line feed took is given back.
TEST(VtScreen, DrawsFromWhereTheTerminalsCursorIs) {
    const std::string e = "\x1b";
    const std::string ask = e + "[6n" + e + "[c";
    const std::string rowBelow = e + "D" + e + "M";  // index, reverse index
    const std::string area = e + "7" + e + "[1;24r" + e + "8";
    const std::string free = e + "7" + e + "[r" + e + "8";
    struct Case {
        int row, column;
        std::string expected;
        const char* why;
    };
    const Case cases[] = {
        {5, 1, ask + rowBelow + area + kThreeLines + free, "a row below: down and back up, then the area"},
        {5, 20, ask + rowBelow + area + kThreeLines + free, "the column stays where it is"},
        {25, 1, ask + area + e + "[A\n" + kThreeLines + free, "from the last row: up one, and a line feed scrolls"},
        {25, 10, ask + area + e + "[A\n\r" + e + "[9C" + kThreeLines + free, "the column put back after the line feed"},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, c.row, c.column);
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0) << c.why;
        EXPECT_EQ(visible(os.written[kStandardOutput]), visible(c.expected)) << c.why;
        expectAllPutBack(os);
    }
}

// The answer says where the cursor was when the terminal read the query;
// what others write while the answer is on its way moves it on, and what
// they wrote must stay. Here they fill the screen and leave the cursor on
// the last row: the lines come below theirs and nothing of theirs that was
// on the screen is drawn over.
TEST(VtScreen, WhatOthersWroteMeanwhileIsNeverDrawnOver) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 5, 1);
    for (int i = 1; i <= 30; ++i) os.othersWriteMeanwhile += "other " + std::to_string(i) + "\n";
    os.answerDelayMs = 100;
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    std::vector<std::string> expected;
    for (int i = 11; i <= 30; ++i) expected.push_back("other " + std::to_string(i));
    for (const std::string& line : {kLine1, kLine2, kLine3, std::string(), std::string()}) expected.push_back(line);
    EXPECT_EQ(rows(os.screen, 1, 25), expected);
    expectAllPutBack(os);
}

// A window that changed its size while the answer was on its way has moved
// its rows: the answer places nothing, and plain lines go from the cursor.
TEST(VtScreen, AWindowResizedWhileTheAnswerCameGetsPlainLines) {
    for (TerminalSize meanwhile : {TerminalSize{80, 40}, TerminalSize{100, 25}}) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 5, 1);
        os.windowSizeMeanwhile = meanwhile;
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0);
        const std::string& out = os.written[kStandardOutput];
        EXPECT_EQ(visible(out), visible("\x1b[6n\x1b[c" + kThreeLines)) << meanwhile.columns << "x" << meanwhile.rows;
        EXPECT_EQ(rows(os.screen, 5, 7), (std::vector<std::string>{kLine1, kLine2, kLine3}));
        expectAllPutBack(os);
    }
}

}  // namespace
