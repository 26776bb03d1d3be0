// The screen model: the wrap, the scrolling area above the last row, the
// cursor it starts at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console_checks.h"
#include "example_lines.h"

namespace {

TEST(Screen, WrapsAtTheWidthAndScrollsOnlyTheRowsAboveTheLast) {
    FakeOperatingSystem os;
    os.useTerminal(20, 5, 1, 1);
    os.screen.fillRow(5, "STATUS");
    startUp(os);
    const std::string w20(20, 'w');
    printTextLine(text(std::string(45, 'w')));  // three rows: 20, 20, 5
    EXPECT_EQ(rows(os.screen, 1, 5), (std::vector<std::string>{w20, w20, "wwwww", "", "STATUS"}));
    printTextLine("L1");  // at the area's bottom: the line end scrolls
    EXPECT_EQ(rows(os.screen, 1, 5), (std::vector<std::string>{w20, "wwwww", "L1", "", "STATUS"}));
    printTextLine("L2");
    printTextLine("L3");
    EXPECT_EQ(rows(os.screen, 1, 5), (std::vector<std::string>{"L1", "L2", "L3", "", "STATUS"}));
    EXPECT_EQ(os.screen.cursor().row, 4);
}

TEST(Screen, AOneRowAreaScrollsToo) {
    FakeOperatingSystem os;
    os.useTerminal(20, 2, 2, 1);  // no scroll region can hold one row
    os.screen.fillRow(2, "STATUS");
    os.setArguments({"HELLO"});
    EXPECT_EQ(runProgramOnFake(os), 5);
    EXPECT_EQ(rows(os.screen, 1, 2), (std::vector<std::string>{"", "STATUS"}));
    EXPECT_EQ(os.written[kStandardOutput].find("\x1b[1;1r"), std::string::npos) << "an area of one row was set";
    os.screen.fillRow(1, "");
    startUp(os);
    printText("AB");
    EXPECT_EQ(exitStatusOf(endProgram), 0);
    EXPECT_EQ(rows(os.screen, 1, 2), (std::vector<std::string>{"AB", "STATUS"}));
}

// A window of one row has no row above the last to start on: the output
// starts at the cursor, after what the row already holds.
TEST(Screen, AOneRowWindowStartsAtTheCursor) {
    FakeOperatingSystem os;
    os.useTerminal(20, 1, 1, 3);
    os.screen.fillRow(1, "$ ");
    startUp(os);
    printText("AB");
    EXPECT_EQ(exitStatusOf(endProgram), 0);
    EXPECT_EQ(os.screen.row(1), "$ AB");
}

TEST(Screen, ShowsEachByteAsOneCell) {
    FakeOperatingSystem os;
    os.useTerminal(10, 5, 1, 1);
    startUp(os);
    printTextLine("\x82\x01\xDB\x7F\xE1");  // code page 437 glyphs
    printText(text(std::string(9, '-')));
    printText("\x82\x82");  // two bytes with one cell left: moves
    EXPECT_EQ(exitStatusOf(endProgram), 0);
    EXPECT_EQ(rows(os.screen, 1, 3), (std::vector<std::string>{"é☺█⌂ß", "---------", "éé"}));
}

TEST(Screen, StartsAtTheCursorAndOnTheRowAboveTheLast) {
    struct Case {
        int cursorRow, cursorColumn;
        std::vector<std::string> expected;  // rows 1 to 5 after one line "AB" and one "CD"
        const char* why;
    };
    const Case cases[] = {
        {2, 1, {"R1", "AB", "CD", "R4", "R5"}, "from the reported row"},
        {2, 3, {"R1", "R2AB", "CD", "R4", "R5"}, "from the reported column"},
        {4, 1, {"R2", "R3", "AB", "CD", "R5"}, "the area scrolls, the last row stays"},
        {5, 1, {"R3", "R4", "AB", "CD", "R5"}, "on the last row: up one row, scrolled first"},
        // A line feed there is followed by the tty's carriage return: the
        // column must come back, or "AB" lands at column 1 while the fit
        // rule still counts from column 3.
        {5, 3, {"R3", "R4", "  AB", "CD", "R5"}, "on the last row past column 1: the column kept"},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(20, 5, c.cursorRow, c.cursorColumn);
        for (int r = 1; r <= 5; ++r) os.screen.fillRow(r, "R" + std::to_string(r));
        startUp(os);
        printTextLine("AB");
        printText("CD");
        EXPECT_EQ(exitStatusOf(endProgram), 0);
        EXPECT_EQ(rows(os.screen, 1, 5), c.expected) << c.why;
    }
}

TEST(Screen, FromTheLastRowTheWholeProgramLandsAboveIt) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 25, 1);
    for (int r = 1; r <= 25; ++r) os.screen.fillRow(r, "R" + std::to_string(r));
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    // One scroll first, then one for each line end at the area's bottom.
    EXPECT_EQ(rows(os.screen, 20, 25), (std::vector<std::string>{"R24", kLine1, kLine2, kLine3, "", "R25"}));
    EXPECT_EQ(os.screen.row(1), "R5");
    EXPECT_EQ(os.screen.cursor().row, 24);
    expectAllPutBack(os);
}

TEST(Screen, ANarrowScreenShowsTheFitRule) {
    FakeOperatingSystem os;
    os.useTerminal(40, 25, 1, 1);
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    EXPECT_EQ(rows(os.screen, 1, 8), kNarrowRows);
}

}  // namespace
