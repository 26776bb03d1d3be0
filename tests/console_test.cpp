// Console output, the error report, keyboard requests, start-up and the
// ways out, on the fake layer (its terminal is a small VT model).
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal_answers.h"
#include "example_lines.h"
#include "runtime/errors.h"
#include "runtime/run_time_error.h"
#include "test_support.h"

namespace {

// What an argument of HELLO makes the program report, up to the address. The 75 bytes end in a
// space; tests append the masked address XXXX:XXXX, which makes 84 and so more than one row of an
// 80-column screen.
const std::string kHelloReport = "Illegal function call in line No line number in module FASTIKAL at address ";
const std::string kPrompt = "Hit any key to return to system";

// A test's string as a literal text (the string outlives the call).
std::string_view text(const std::string& s) { return s; }

// Rows count from 1 and both ends are included, so rows(screen, 1, 5) gives five strings. A range
// with `to` below `from` gives an empty vector.
std::vector<std::string> rows(const FakeScreen& screen, int from, int to) {
    std::vector<std::string> r;
    for (int i = from; i <= to; ++i) r.push_back(screen.row(i));
    return r;
}

// Everything start-up took over is back as the shell left it.
void expectAllPutBack(const FakeOperatingSystem& os) {
    // A default FakeTerminalMode stands for the mode before start-up, so any setting still changed
    // makes this fail. Tests that call this after a run prove the put-back, not that anything was
    // taken over.
    EXPECT_EQ(os.terminalMode, FakeTerminalMode{});
    EXPECT_TRUE(os.screen.scrollRegionIsWholeScreen());
    EXPECT_FALSE(os.printerOpen);
    // Checks each signal kind by its index, and the message gives the index of a kind still
    // caught.
    for (int k = 0; k < kSignalKinds; ++k) EXPECT_FALSE(os.isCaught(static_cast<SignalKind>(k))) << k;
}

// ---- the fit rule, one table for both sinks ------------------------------

struct FitCase {
    // The two texts are printed by separate calls, because the fit rule looks at the column where
    // the second one starts. `lines` holds them joined when the second stays and apart when it
    // moves.
    std::string before;              // printed first with printText
    std::string text;                // then printed with printTextLine
    std::vector<std::string> lines;  // the lines that result
    const char* why;
};

std::vector<FitCase> fitCases() {
    // The rule in numbers for width 80: a text stays if the bytes already on the line plus its own
    // come to at most 80. Here 17 + 63 = 80 stays and 17 + 64 = 81 moves. At column 1 a move would
    // gain nothing, so 81 bytes stay put and are left to the screen's wrapping.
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
    // Cuts each line into pieces of `width`. Eighty-one y's at width 80 give a row of 80 and a row
    // of 1; exactly 80 give one row, because the loop stops at `at` = 80.
    std::vector<std::string> r;
    for (const std::string& l : lines) {
        // The test for `at == 0` lets an empty line through once, so it still takes one empty row.
        for (std::size_t at = 0; at == 0 || at < l.size(); at += width) {
            // In the case that moves down, the first line is the 17-byte text with its closing
            // space; it is compared as 16 characters, since a blank cell and a written space look
            // alike on the screen.
            std::string row = l.substr(at, width);
            while (!row.empty() && row.back() == ' ') row.pop_back();  // as the screen reads back
            r.push_back(row);
        }
    }
    return r;
}

// One table drives both sinks, so a change to the rule in only one of them fails here. The print
// calls take no layer: they write through the fake that the latest startUp was given, which is why
// each half starts up again before it prints.
TEST(FitRule, DecidesTheSameForRedirectedOutputAndTheScreen) {
    for (const FitCase& c : fitCases()) {
        FakeOperatingSystem file;
        startUp(file);
        printText(text(c.before));
        printTextLine(text(c.text));
        std::string expected;
        // A text that moved down shows in the file as one more line end between the two texts;
        // nothing else is added to the bytes.
        for (const std::string& l : c.lines) expected += l + "\r\n";
        EXPECT_EQ(file.written[kStandardOutput], expected) << c.why;

        FakeOperatingSystem term;
        term.useTerminal(80, 25, 1, 1);
        startUp(term);
        printText(text(c.before));
        printTextLine(text(c.text));
        std::vector<std::string> want = wrapped(c.lines, 80);
        // Catches a double line end after a full row. Eighty z's and an empty text fill row 1, and
        // the line end must then lead to row 2; a wrap at column 80 followed by a separate line
        // end would leave the cursor on row 3.
        want.emplace_back();  // the row the line end leads to, and no further
        EXPECT_EQ(rows(term.screen, 1, static_cast<int>(want.size())), want) << c.why;
        EXPECT_EQ(term.screen.cursorRow(), static_cast<int>(want.size())) << c.why << ": no empty row";
    }
}

// A tab is one byte but can cover up to eight columns, so counting bytes would give the wrong
// answer: a tab and 73 x's are 74 bytes, yet they need columns 1 to 81 and the text moves.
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
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        startUp(os);
        printText(text(c.before));
        printTextLine(text(c.text));
        // The tab is written as it came, not as spaces; only the decision to move uses the column
        // it leads to.
        EXPECT_EQ(os.written[kStandardOutput], c.before + (c.movesDown ? "\r\n" : "") + c.text + "\r\n")
            << c.before.size() << " " << c.text.size();
    }
}

// ---- the screen ----------------------------------------------------------

TEST(Screen, WrapsAtTheWidthAndScrollsOnlyTheRowsAboveTheLast) {
    // With five rows the output area is rows 1 to 4. The bottom row is filled before start-up, so
    // the test can see whether any scroll carries it along.
    FakeOperatingSystem os;
    os.useTerminal(20, 5, 1, 1);
    os.screen.setRow(5, "STATUS");
    startUp(os);
    const std::string w20(20, 'w');
    // A text longer than the screen is wide wraps in place when it starts in column 1. The line
    // end after the third row leaves the cursor on row 4, the bottom of the area, with nothing
    // scrolled yet.
    printTextLine(text(std::string(45, 'w')));  // three rows: 20, 20, 5
    EXPECT_EQ(rows(os.screen, 1, 5), (std::vector<std::string>{w20, w20, "wwwww", "", "STATUS"}));
    printTextLine("L1");  // at the area's bottom: the line end scrolls
    EXPECT_EQ(rows(os.screen, 1, 5), (std::vector<std::string>{w20, "wwwww", "L1", "", "STATUS"}));
    printTextLine("L2");
    printTextLine("L3");
    // L2 and L3 are each written on row 4 and pushed up by their own line end, so the two rows
    // left from the w's go off the top and row 4 is empty again.
    EXPECT_EQ(rows(os.screen, 1, 5), (std::vector<std::string>{"L1", "L2", "L3", "", "STATUS"}));
    EXPECT_EQ(os.screen.cursorRow(), 4);
}

// With two rows the area is row 1 alone. Terminals want a scroll region of at least two rows, so
// this size needs another way to scroll that still spares the row below.
TEST(Screen, AOneRowAreaScrollsToo) {
    FakeOperatingSystem os;
    os.useTerminal(20, 2, 2, 1);  // no scroll region can hold one row
    os.screen.setRow(2, "STATUS");
    os.setArguments({"HELLO"});
    EXPECT_EQ(runProgramOnFake(os), 5);
    // The report takes several rows at this width, and each one has to pass through row 1 and off
    // the top. Row 1 ends empty because the last thing written there is a line end.
    EXPECT_EQ(rows(os.screen, 1, 2), (std::vector<std::string>{"", "STATUS"}));
    // Clears the row and starts up again on the same fake, to check the other side: a text without
    // a line end must stay in the one-row area when the program ends.
    os.screen.setRow(1, "");
    startUp(os);
    printText("AB");
    EXPECT_EQ(exitStatusOf(endProgram), 0);
    EXPECT_EQ(rows(os.screen, 1, 2), (std::vector<std::string>{"AB", "STATUS"}));
}

// A byte from 0x80 up becomes several UTF-8 bytes on its way to the terminal but fills one cell.
// Wrapping and the fit rule must therefore count cells, not the bytes sent.
TEST(Screen, ShowsEachByteAsOneCell) {
    FakeOperatingSystem os;
    os.useTerminal(10, 5, 1, 1);
    startUp(os);
    printTextLine("\x82\x01\xDB\x7F\xE1");  // code page 437 glyphs
    printText(text(std::string(9, '-')));
    // Nine dashes leave column 10 free. One é would fit there; two need columns 10 and 11, so both
    // move to row 3 and the text is not split.
    printText("\x82\x82");  // two bytes with one cell left: moves
    EXPECT_EQ(exitStatusOf(endProgram), 0);
    EXPECT_EQ(rows(os.screen, 1, 3), (std::vector<std::string>{"é☺█⌂ß", "---------", "éé"}));
}

// The bottom row is kept out of the output area, so a start there needs a scroll before the first
// byte. In that case R1 goes first and the cursor stands on the emptied row 4; AB is written there
// and its line end scrolls R2 away, which leaves R3, R4, AB, CD above R5.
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
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(20, 5, c.cursorRow, c.cursorColumn);
        for (int r = 1; r <= 5; ++r) os.screen.setRow(r, "R" + std::to_string(r));
        startUp(os);
        printTextLine("AB");
        printText("CD");
        EXPECT_EQ(exitStatusOf(endProgram), 0);
        EXPECT_EQ(rows(os.screen, 1, 5), c.expected) << c.why;
    }
}

// From the last row, where the placed output and the plain lines differ:
// placed, the last row keeps its content; plain, the whole screen scrolls.
TEST(Screen, UsesTheAnswerWithinTheBoundAndOtherwiseWritesPlainLines) {
    // The same output from row 5 in both ways. Placed, the area scrolls once at the start and once
    // at the line end, and R5 stays. Plain, AB overwrites R5 and its line end scrolls all five
    // rows, so R1 is lost and CD stands at the bottom.
    const std::vector<std::string> placed{"R3", "R4", "AB", "CD", "R5"};
    const std::vector<std::string> plain{"R2", "R3", "R4", "AB", "CD"};
    // `placedOutput` is the outcome expected on the screen and `queries` the number of cursor
    // requests sent. They are separate because a terminal can be asked, answer too late, and still
    // get plain lines.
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
        // Erased after useTerminal and not before, so that this case runs without a TERM whatever
        // the set-up left in the environment.
        if (c.term == nullptr) os.environment.erase("TERM");
        for (int r = 1; r <= 5; ++r)
            os.screen.setRow(r, std::array{"R1", "R2", "R3", "R4", "R5"}[static_cast<std::size_t>(r - 1)]);
        os.answersCursor = c.answersCursor;
        os.answersAttributes = c.answersAttributes;
        // The late case uses the bound itself plus 100 ms, so it stays past the bound if that
        // constant changes. The slowest case expected to be in time takes 900 ms, so a bound below
        // that fails here.
        os.answerDelayMs = c.delayMs;
        startUp(os);
        printTextLine("AB");
        printText("CD");
        EXPECT_EQ(exitStatusOf(endProgram), 0);
        EXPECT_EQ(rows(os.screen, 1, 5), c.placedOutput ? placed : plain) << c.why;
        EXPECT_EQ(os.positionQueries, c.queries) << c.why;
        // The null test has to come before `*c.term`, which would otherwise read through a null
        // pointer. The limit of 1000 ms holds for the 900 ms answer too, and shows that an unasked
        // terminal does not cost the full wait.
        if (c.placedOutput || c.term == nullptr || *c.term == '\0' || std::string(c.term) == "dumb") {
            EXPECT_LT(os.clockMs, 1000) << c.why << ": no wait for an answer that cannot come";
        }
        // Terminals answer requests in order. Once the attributes arrive with no position before
        // them, none is coming, and start-up goes on without waiting for the bound.
        if (!c.answersCursor && c.answersAttributes) {
            EXPECT_LT(os.clockMs, 100) << c.why << ": the attributes alone say there is no position";
        }
        // Answer bytes arrive on the same input as keys. They must neither be handed back as typed
        // text nor stay unread, even when the answer comes after the bound, or the shell would
        // take them as a command.
        EXPECT_EQ(os.givenBack, "") << c.why << ": no answer byte is a key";
        EXPECT_EQ(os.leftInInput(), "") << c.why << ": nor left for the shell";
        expectAllPutBack(os);
    }
}

// Four scrolls in all move R5 to row 1 and R24 to row 20; the three lines fill rows 21 to 23 and
// the cursor waits on the empty row 24. One scroll too many or too few shifts all of these rows.
TEST(Screen, FromTheLastRowTheWholeProgramLandsAboveIt) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 25, 1);
    for (int r = 1; r <= 25; ++r) os.screen.setRow(r, "R" + std::to_string(r));
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    // One scroll first, then one for each line end at the area's bottom.
    EXPECT_EQ(rows(os.screen, 20, 25), (std::vector<std::string>{"R24", kLine1, kLine2, kLine3, "", "R25"}));
    EXPECT_EQ(os.screen.row(1), "R5");
    EXPECT_EQ(os.screen.cursorRow(), 24);
    expectAllPutBack(os);
}

TEST(Screen, ANarrowScreenShowsTheFitRule) {
    FakeOperatingSystem os;
    os.useTerminal(40, 25, 1, 1);
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    // The same rows are expected from a plain terminal of this width in the Terminal tests, so the
    // placed and the plain output must break lines alike.
    EXPECT_EQ(rows(os.screen, 1, 8), kNarrowRows);
}

// ---- start-up ------------------------------------------------------------

TEST(StartUp, FailuresShowTheirMessageOnlyAndEndWith255) {
    // `shown` is the whole of standard output, so the exact comparison below also rules out a
    // location, a prompt and any line of the program.
    struct Case {
        SystemVersion version;
        std::size_t dataArea;
        int keyboardErrno;
        std::string shown;
    };
    const Case cases[] = {
        {{1, 99}, 64 * 1024, 0, ""},  // too old to say anything
        {{2, 0}, 64 * 1024, 0, "\r\nRequires DOS 2.10 or later\r\n"},
        {{2, 9}, 64 * 1024, 0, "\r\nRequires DOS 2.10 or later\r\n"},
        {{2, 10}, 2 * 1024, 0, "\r\nOut of memory\r\n"},  // nothing beyond the stack
        {{2, 10}, 64 * 1024, EIO, "\r\nError during run-time initialization\r\n"},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.systemVersion = c.version;
        os.dataArea = c.dataArea;
        os.takeKeyboardErrno = c.keyboardErrno;
        // The keyboard is taken only when there is a terminal, so only the case where that step
        // fails sets one up. As nothing but the message may be written, the keyboard has to be
        // taken before the cursor request goes out.
        if (c.keyboardErrno != 0) os.useTerminal(80, 25, 1, 1);
        os.setArguments({"03-05-2024"});
        os.typeKeys("k", 1000);  // a prompt would take this
        EXPECT_EQ(runProgramOnFake(os), 255) << c.shown;
        EXPECT_EQ(os.written[kStandardOutput], c.shown);
        expectAllPutBack(os);
    }
}

// Blanks in front of the value are dropped and those behind it are kept, so "  soft float " comes
// out with its closing space. A value that is empty or only blanks writes nothing, not even a line
// end.
TEST(StartUp, TheNo87ValueIsWrittenFirst) {
    const struct {
        const char* value;
        std::string shown;
    } cases[] = {{"  soft float ", "soft float \r\n"}, {"", ""}, {"   ", ""}};
    for (const auto& c : cases) {
        FakeOperatingSystem os;
        os.environment["NO87"] = c.value;
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0);
        EXPECT_EQ(os.written[kStandardOutput], c.shown + kThreeLines);
    }
}

// Until start-up has taken over the arithmetic trap, a divide error cannot become a numbered error
// with a location. It gets the R6003 text and status 255 in place of "Division by zero" and status
// 11.
TEST(StartUp, ADivideErrorBeforeTheTrapsAreTakenOverIsALowLevelFailure) {
    FakeOperatingSystem os;
    os.environment["NO87"] = "x";
    os.signalAtWrite = 1;  // while the value is being written
    os.signalAtWriteKind = SignalKind::arithmetic;
    EXPECT_EQ(runProgramOnFake(os), 255);
    EXPECT_EQ(os.written[kStandardOutput], "x\r\n\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
    expectAllPutBack(os);
}

// The run-time keeps its state outside the fakes, so a second run could inherit it. The first run
// leaves as much behind as it can: a pause in force, a screen 20 columns wide and a cursor that
// began in column 7.
TEST(StartUp, RunsAgainInTheSameProcessFromAFreshState) {
    FakeOperatingSystem broken;
    broken.useTerminal(20, 5, 3, 7);
    broken.typeKeys("\x13", 1);  // paused, and the input ends while paused
    broken.setArguments({"HELLO"});
    runProgramOnFake(broken);
    FakeOperatingSystem plain;
    plain.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(plain), 0);
    // A width or column left over would move or break the lines, and a pause left over would wait
    // for a key, so the exact three lines show that start-up reset them.
    EXPECT_EQ(plain.written[kStandardOutput], kThreeLines);
}

// ---- the report ----------------------------------------------------------

// Every message, and the form of the location around the boundaries.
TEST(Report, LayoutAndMessageForEachNumber) {
    // Begins with a space because it follows the message directly. The address is masked since it
    // differs from build to build; other tests check its digits.
    const std::string location = " in line No line number in module FASTIKAL at address XXXX:XXXX";
    struct Case {
        std::uint16_t number;
        std::string message;
        std::string where;
        int status;
    };
    // Numbers of the form 0x1000 + n end with status n, whether or not n has a message of its own:
    // 8 and 77 have none and still give 8 and 77. The numbers from 0x9000 up end with 255. The
    // pairs 0x93FF and 0x9400, then 0x97FF and 0x9800, stand on either side of a change in the
    // location: first the line part goes, then all of it.
    std::vector<Case> cases = {
        {0x1000 + 1, "Unprintable error", location, 1},
        {0x1000 + 8, "Unprintable error", location, 8},
        {0x1000 + 77, "Unprintable error", location, 77},
        {0x9000, "String space corrupt", location, 255},
        {0x9007, "Out of stack space", location, 255},
        {0x93FF, "Unprintable error", location, 255},
        {0x9400, "Unprintable error", "module FASTIKAL at address XXXX:XXXX", 255},
        {0x97FF, "Unprintable error", "module FASTIKAL at address XXXX:XXXX", 255},
        {0x9800, "Requires DOS 2.10 or later", "", 255},
        {0x9801, "Error during run-time initialization", "", 255},
        {0x9802, "Out of memory", "", 255},
    };
    const std::pair<int, const char*> numbered[] = {
        {2, "Syntax error"},
        {3, "RETURN without GOSUB"},
        {4, "Out of DATA"},
        {5, "Illegal function call"},
        {6, "Overflow"},
        {7, "Out of memory"},
        {9, "Subscript out of range"},
        {10, "Duplicate definition"},
        {11, "Division by zero"},
        {13, "Type mismatch"},
        {14, "Out of string space"},
        {16, "String formula too complex"},
        {19, "No RESUME"},
        {20, "RESUME without error"},
        {24, "Device timeout"},
        {25, "Device fault"},
        {27, "Out of paper"},
        {39, "CASE ELSE expected"},
        {40, "Variable required"},
        {50, "FIELD overflow"},
        {51, "Internal error"},
        {52, "Bad file name or number"},
        {53, "File not found"},
        {54, "Bad file mode"},
        {55, "File already open"},
        {56, "FIELD statement active"},
        {57, "Device I/O error"},
        {58, "File already exists"},
        {59, "Bad record length"},
        {61, "Disk full"},
        {62, "Input past end of file"},
        {63, "Bad record number"},
        {64, "Bad file name"},
        {67, "Too many files"},
        {68, "Device unavailable"},
        {69, "Communication-buffer overflow"},
        {70, "Permission denied"},
        {71, "Disk not ready"},
        {72, "Disk-media error"},
        {73, "Advanced feature unavailable"},
        {74, "Rename across disks"},
        {75, "Path/File access error"},
        {76, "Path not found"},
        {255, "Unprintable error"},
    };
    // Here `text` is the message from the pair and hides the helper function of the same name.
    // Each status is n itself, so the list needs no column for it.
    for (const auto& [n, text] : numbered) cases.push_back({static_cast<std::uint16_t>(0x1000 + n), text, location, n});
    for (const Case& c : cases) {
        // Raising an error ends the run, so each number needs a new fake and a new start-up.
        // Declared inside the loop, one run is torn down before the next begins.
        RunTimeOnFake run;
        EXPECT_EQ(exitStatusOf([&] { raiseRunTimeError(c.number); }), c.status) << std::hex << c.number;
        EXPECT_EQ(maskAddress(run.os.written[kStandardOutput]), "\r\n" + c.message + c.where + "\r\n")
            << std::hex << c.number;
    }
    RunTimeOnFake run;  // a number alone is the numbered error
    EXPECT_EQ(exitStatusOf([] { raiseRunTimeError(11); }), 11);
    EXPECT_EQ(maskAddress(run.os.written[kStandardOutput]), "\r\nDivision by zero" + location + "\r\n");
}

TEST(Report, AddressIsTheFailingPlaceInTheImageAsTwoHalves) {
    RunTimeOnFake run;
    // While a ServiceEntry is alive, an error is reported at the address given to it and not at
    // the place that raised it. It must still be in scope at the raise. The offset 0x2ABCD splits
    // into the upper half 0002 and the lower half ABCD.
    EXPECT_EQ(exitStatusOf([] {
                  ServiceEntry entry(imageStart() + 0x2ABCD);
                  raiseRunTimeError(errors::kOverflow);
              }),
              6);
    EXPECT_EQ(run.os.written[kStandardOutput],
              "\r\nOverflow in line No line number in module FASTIKAL at address 0002:ABCD\r\n");
}

// A trap carries the address where it happened, and that one wins over the address of a service
// entry: the case in a service enters at 0x1000 but still reports 0003:0042. What the service does
// change is the error, as an integer overflow inside one is an illegal function call and not an
// overflow.
TEST(Report, ATrapReportsItsOwnAddress) {
    struct Case {
        ArithmeticFault fault;
        bool inService;
        std::string message;
        int status;
    };
    const Case cases[] = {
        {ArithmeticFault::integerDivide, false, "Division by zero", 11},
        {ArithmeticFault::integerOverflow, false, "Overflow", 6},
        {ArithmeticFault::integerOverflow, true, "Illegal function call", 5},
        {ArithmeticFault::floatDivide, false, "Division by zero", 11},
        {ArithmeticFault::floatOverflow, false, "Overflow", 6},
        {ArithmeticFault::floatInvalid, false, "Overflow", 6},
    };
    for (const Case& c : cases) {
        RunTimeOnFake run;
        EXPECT_EQ(exitStatusOf([&] {
                      // The optional keeps the entry alive until the trap is delivered. An entry
                      // declared inside the `if` would be gone by then, and the case would test
                      // the same as the one outside a service.
                      std::optional<ServiceEntry> entry;
                      if (c.inService) entry.emplace(imageStart() + 0x1000);
                      run.os.deliver(SignalKind::arithmetic, c.fault, imageStart() + 0x30042);
                  }),
                  c.status);
        EXPECT_EQ(run.os.written[kStandardOutput],
                  "\r\n" + c.message + " in line No line number in module FASTIKAL at address 0003:0042\r\n");
    }
}

// A terminal on the input alone is not enough for a prompt. With the output in a file the user
// would not see the question, and the program would seem to hang.
TEST(Report, RedirectedOutputHoldsTheLinesThenTheReportAndNoPrompt) {
    FakeOperatingSystem os;
    os.inputIsTerminal = true;  // only standard output redirected
    os.typeKeys("k", 1000);
    os.setArguments({"HELLO"});
    EXPECT_EQ(runProgramOnFake(os), 5);
    EXPECT_EQ(maskAddress(os.written[kStandardOutput]), "\r\n" + kHelloReport + "XXXX:XXXX\r\n");
    expectAllPutBack(os);
}

// ---- the prompt ----------------------------------------------------------

TEST(Ending, PromptsOnlyAfterAnErrorOnAConsole) {
    struct Case {
        bool input, output;
        const char* argument;
        int status;
        bool prompts;
    };
    const Case cases[] = {
        {true, true, "HELLO", 5, true},
        {true, true, "03-05-2024", 0, false},
        {false, true, "HELLO", 5, false},
        {true, false, "HELLO", 5, false},
        {false, false, "HELLO", 5, false},
    };
    // The terminal is set up first and then each side is overridden, so the cases differ only in
    // the flags and the argument. A prompt needs both sides to be a terminal and the run to have
    // failed.
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.inputIsTerminal = c.input;
        os.outputIsTerminal = c.output;
        os.typeKeys("a", 60);    // typed during the pause after the prompt: discarded
        os.typeKeys("b", 5000);  // the key that ends the wait
        os.setArguments({c.argument});
        EXPECT_EQ(runProgramOnFake(os), c.status) << c.argument << c.input << c.output;
        const bool prompted = os.written[kStandardOutput].find(kPrompt) != std::string::npos;
        EXPECT_EQ(prompted, c.prompts) << c.argument << c.input << c.output;
        // Tells the two keys apart by time. Had the prompt accepted the key from 60 ms, the clock
        // would still be far below 5000; without a prompt nothing waits at all.
        EXPECT_EQ(os.clockMs >= 5000, c.prompts) << "waited for the key";
        expectAllPutBack(os);
    }
}

TEST(Ending, ThePromptFollowsTheReportOnTheScreenAndTheEndOfInputEndsIt) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    os.setArguments({"HELLO"});
    // The input ends at 3000 ms with no key typed. The prompt has to take that as its answer, or
    // it would wait for ever, and the status stays that of the error.
    os.hangUp(3000);
    EXPECT_EQ(runProgramOnFake(os), 5);
    EXPECT_EQ(os.screen.row(1), "");
    // The report breaks inside the address: 75 bytes of text and the first five of the address
    // fill row 2, and the last four stand on row 3. The rows are joined before masking, because
    // the pattern would not match either part.
    EXPECT_EQ(maskAddress(os.screen.row(2) + os.screen.row(3)), kHelloReport + "XXXX:XXXX");
    EXPECT_EQ(os.screen.row(2).size(), 80u);  // the report is wrapped like any text
    EXPECT_EQ(os.screen.row(4), "");
    EXPECT_EQ(os.screen.row(5), kPrompt);
    // The report begins with a line end, which leaves row 1 empty; another empty row parts it from
    // the prompt, and the prompt's own line end puts the cursor on row 6, where the shell can go
    // on.
    EXPECT_EQ(os.screen.cursorRow(), 6);
    expectAllPutBack(os);
}

// ---- keyboard requests ---------------------------------------------------

TEST(Keyboard, CtrlCBreaksAtTheNextStatement) {
    FakeOperatingSystem os;
    os.setArguments({"03-05-2024"});
    os.signalAtWrite = 1;  // Ctrl-C right after the first line is out
    EXPECT_EQ(runProgramOnFake(os), 128 + 2);
    EXPECT_EQ(os.written[kStandardOutput], kLine1 + "\r\n*Break*");
    expectAllPutBack(os);
}

// A Ctrl-C typed while start-up still runs (here as the NO87 value goes
// out) is not lost: it breaks at the first statement, before any line.
TEST(Keyboard, CtrlCDuringStartUpBreaksAtTheFirstStatement) {
    FakeOperatingSystem os;
    os.setArguments({"03-05-2024"});
    os.environment["NO87"] = "x";
    os.signalAtWrite = 1;
    EXPECT_EQ(runProgramOnFake(os), 128 + 2);
    EXPECT_EQ(os.written[kStandardOutput], "x\r\n*Break*");
    expectAllPutBack(os);
}

TEST(Keyboard, ABreakOnAConsoleWritesAtTheCursorThenPrompts) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 3, 5);
    // The shell's two characters stand in columns 1 and 2 and the cursor in column 5. The break
    // text must start there, two blanks further on, without first going to a new line.
    os.screen.setRow(3, "$>");
    os.typeInterrupt();
    os.typeKeys("q", 2000);
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 128 + 2);
    EXPECT_EQ(rows(os.screen, 3, 5), (std::vector<std::string>{"$>  *Break*", kPrompt, ""}));
    EXPECT_GE(os.clockMs, 2000);
    expectAllPutBack(os);
}

TEST(Keyboard, PauseWaitsForAKeyAndABreakOnlyEndsIt) {
    struct Case {
        bool breakEndsIt;
    };
    // Both ways out of a pause must give the same result: all three lines and status 0. The
    // interrupt is used up by ending the pause, so it must not also be kept as a break for the
    // next statement.
    for (const Case c : {Case{false}, Case{true}}) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.typeKeys("\x13", 1);  // Ctrl-S, after the terminal's answer to the cursor request
        if (c.breakEndsIt) {
            os.typeInterrupt(700);
        } else {
            os.typeKeys("x", 700);
        }
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0);
        EXPECT_EQ(rows(os.screen, 1, 3), (std::vector<std::string>{kLine1, kLine2, kLine3}));
        // Without this the test would pass if Ctrl-S were ignored, as the three lines come out
        // either way.
        EXPECT_GE(os.clockMs, 700);
    }
}

// Start-up reads the input to find the terminal's answer and so takes in keys typed before it.
// They have to be kept in order and joined by those read during the run, since the shell should
// get them exactly as typed.
TEST(Keyboard, KeysThatAreNoRequestGoBackToTheShell) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    os.typeKeys("ls", 0);      // typed ahead, before the terminal answers the cursor request
    // The answer to the cursor request also begins with ESC and a bracket. Only the byte after
    // them tells that this is a key, so the bytes already read must be put with the kept keys and
    // not dropped.
    os.typeKeys("\x1b[A", 0);  // an arrow key starts like the answer
    os.typeKeys("-l", 1);      // typed during the run
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    EXPECT_EQ(os.givenBack, "ls\x1b[A-l");
    EXPECT_FALSE(os.givenBackWithEcho);  // so the shell does not show them twice
    expectAllPutBack(os);

    // The prompt discards what is waiting, kept keys too.
    FakeOperatingSystem prompted;
    prompted.useTerminal(80, 25, 1, 1);
    prompted.typeKeys("ls", 0);
    prompted.typeKeys("q", 2000);
    prompted.setArguments({"HELLO"});
    EXPECT_EQ(runProgramOnFake(prompted), 5);
    // The waiting "ls" is thrown away so that it cannot answer the prompt by accident, and the q
    // is used up as the answer. Nothing is left for the shell.
    EXPECT_EQ(prompted.givenBack, "");
}

// Both effects of a 40-column screen appear here. The line ends of the fit rule reach the printer,
// so "Hodie: " stands alone; the 59-byte English text is wrapped on the screen but stays whole on
// paper.
TEST(Keyboard, CtrlPEchoesTheScreenToThePrinter) {
    FakeOperatingSystem os;
    os.useTerminal(40, 25, 1, 1);
    os.environment["FASTIKAL_PRINTER"] = "/tmp/printer";
    os.typeKeys("\x10", 1);  // after the terminal's answer to the cursor request
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    EXPECT_EQ(os.printerPath, "/tmp/printer");
    // The bytes and the line ends, not the screen's wrapping.
    EXPECT_EQ(os.written[FakeOperatingSystem::kPrinterFd],
              "Hodie: \r\na.d. III Non. Mar., a.u.c. MMDCCLXXVII\r\n"
              "Anglicus Lingua: \r\n3rd day before the Nones of Mar., From Rome's Founding 2777\r\n"
              "(Invicem, [Anglicus] Christianus: \r\nMarch 5th, Anno Domini 2024)\r\n");
    expectAllPutBack(os);

    FakeOperatingSystem twice;
    twice.useTerminal(80, 25, 1, 1);
    // The second Ctrl-P turns the echo off again before the first line. The printer is opened all
    // the same, which is why its path is known though nothing was written to it.
    twice.typeKeys("\x10\x10", 1);
    twice.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(twice), 0);
    EXPECT_EQ(twice.printerPath, defaultPrinterPath());  // the platform's standard printer
    EXPECT_FALSE(twice.printerMayCreate) << "a device is never created";
    EXPECT_TRUE(os.printerMayCreate) << "a file the user named may be";
    EXPECT_EQ(twice.written[FakeOperatingSystem::kPrinterFd], "");
}

// Failing to open the printer and failing to write to it are reported as different errors. A
// missing device gives 57, while a failed write is named by its cause, as for standard output.
TEST(Keyboard, APrinterThatFailsIsAnError) {
    struct Case {
        int openErrno, writeErrno;
        std::string message;
        int status;
    };
    const Case cases[] = {
        {ENOENT, 0, "Device I/O error", 57},
        {0, EIO, "Device fault", 25},
        {0, ENOSPC, "Disk full", 61},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(132, 25, 1, 1);  // the report fits on one row
        os.openErrno = c.openErrno;
        os.typeKeys("\x10", 1);
        os.setArguments({"03-05-2024"});
        // Writes: the cursor request, then the first line to the screen, then to the printer.
        if (c.writeErrno != 0) {
            os.failingWrite = 3;
            os.failingErrno = c.writeErrno;
        }
        EXPECT_EQ(runProgramOnFake(os), c.status);
        // Searched for and not compared whole, because standard output also holds the cursor
        // request, the first line and the sequences that place the text.
        EXPECT_NE(maskAddress(os.written[kStandardOutput])
                      .find(c.message + " in line No line number in module FASTIKAL at address XXXX:XXXX"),
                  std::string::npos)
            << c.message;
        expectAllPutBack(os);
    }
}

TEST(Keyboard, EndingSignalsPutEverythingBack) {
    for (SignalKind kind : {SignalKind::terminate, SignalKind::hangUp}) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        startUp(os);
        printTextLine("x");
        statementHook();
        // Makes sure the terminal was really taken over by now; otherwise the check after the
        // signal would pass with nothing to put back.
        EXPECT_NE(os.terminalMode, FakeTerminalMode{});
        try {
            // An ending signal leaves through the FakeExit exception, so reaching the next
            // statement means the run survived it. The exception names the signal, which shows
            // that the run died by it and not with an ordinary status.
            os.deliver(kind);
            ADD_FAILURE() << "the signal did not end the run";
        } catch (const FakeExit& e) {
            EXPECT_EQ(e.signal, signalNumberOf(kind));
        }
        expectAllPutBack(os);
    }
}

// After AB and its line end, AB is on row 3 and the cursor on row 4. The shell may write and
// scroll as it likes while the program is stopped, so none of that can be relied on afterwards.
TEST(Keyboard, CtrlZGivesTheTerminalBackUntilContinued) {
    FakeOperatingSystem os;
    os.useTerminal(20, 5, 5, 1);
    os.screen.setRow(5, "STATUS");
    startUp(os);
    printTextLine("AB");
    statementHook();
    // Unlike an ending signal, a stop returns here once the program is continued. The fake records
    // the mode and the scroll region in between, as both have been taken again by the time deliver
    // returns.
    os.deliver(SignalKind::stop);
    EXPECT_EQ(os.stops, 1);
    EXPECT_EQ(os.modeWhileStopped, FakeTerminalMode{});
    EXPECT_TRUE(os.wholeScreenWhileStopped);
    EXPECT_NE(os.terminalMode, FakeTerminalMode{}) << "the keyboard is ours again";
    os.screen.setCursor(2, 3);  // where the shell left the cursor
    printTextLine("CD");
    printTextLine("EF");
    // CD starts at row 2, column 3, so the position was asked for again and not remembered. EF
    // then goes to row 3 and replaces AB, and the bottom row is still outside the area.
    EXPECT_EQ(rows(os.screen, 1, 5), (std::vector<std::string>{"", "  CD", "EF", "", "STATUS"}));
    EXPECT_EQ(exitStatusOf(endProgram), 0);
    expectAllPutBack(os);
}

// A background process that changes the terminal or reads from it is normally stopped by the
// system. Once continued there, the program may only write: no mode changes, no new cursor
// request, and no prompt even after an error.
TEST(Keyboard, ContinuedInTheBackgroundItReadsNoKeysAndAsksNothing) {
    FakeOperatingSystem os;
    os.useTerminal(20, 5, 5, 1);
    os.continuedInBackground = true;
    os.typeKeys("q", 5000);  // a prompt in the foreground would wait for this
    startUp(os);
    printTextLine("AB");
    statementHook();
    os.deliver(SignalKind::stop);
    // Counted after the stop, because taking the keyboard at the start and giving it back for the
    // stop are changes too. Only those made after the program goes on in the background are
    // forbidden.
    const int changesBefore = os.modeChanges;
    printTextLine("CD");
    EXPECT_EQ(exitStatusOf([] { raiseRunTimeError(errors::kIllegalFunctionCall); }), 5);
    EXPECT_EQ(os.modeChanges, changesBefore) << "the terminal is not ours to change";
    EXPECT_EQ(os.positionQueries, 1) << "asked once, in the foreground";
    EXPECT_LT(os.clockMs, 5000) << "no key is waited for";
    EXPECT_EQ(os.written[kStandardOutput].find(kPrompt), std::string::npos);
    EXPECT_EQ(os.terminalMode, FakeTerminalMode{});
}

// ---- writes that fail ----------------------------------------------------

TEST(Output, AFailedWriteRaisesTheErrorOfItsCause) {
    struct Case {
        int err;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {ENOSPC, 61, "Disk full"},
        {EDQUOT, 61, "Disk full"},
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
        // Only the first write fails, so the report that follows gets through to the same output.
        // The line that was lost is not written again.
        os.failingWrite = 1;  // the first line is lost; the report says why
        os.failingErrno = c.err;
        EXPECT_EQ(runProgramOnFake(os), c.status) << c.err;
        EXPECT_EQ(maskAddress(os.written[kStandardOutput]),
                  "\r\n" + c.message + " in line No line number in module FASTIKAL at address XXXX:XXXX\r\n");
        EXPECT_EQ(os.written.count(kStandardError), 0u) << "the report said it";

        // With HELLO the report is the first write, so it is the one that fails. The status is
        // then that of the failed write and no longer the 5 of the error being reported; the cause
        // goes to standard error in one line.
        FakeOperatingSystem report;  // the report itself cannot be written: standard error says it
        report.setArguments({"HELLO"});
        report.failingWrite = 1;
        report.failingErrno = c.err;
        EXPECT_EQ(runProgramOnFake(report), c.status) << c.err;
        EXPECT_EQ(report.written[kStandardOutput], "");
        EXPECT_EQ(report.written[kStandardError], "fastikal: " + c.message + ": " + std::strerror(c.err) + "\n");
    }
}

// A closed output fails like any other write, so the user learns of it through standard error. If
// that is closed too, the status 57 is all that can tell. A closed input does no harm, as the run
// needs no keys.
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
        // Reading a descriptor that was never written to gives an empty string, so the cases with
        // nothing on standard error need no test of their own.
        EXPECT_EQ(os.written[kStandardError], c.standardError);
        EXPECT_FALSE(os.written.contains(FakeOperatingSystem::kPrinterFd));
        expectAllPutBack(os);
    }
}

// ---- what reaches the terminal -------------------------------------------

TEST(Terminal, BytesFromTheEnvironmentAreGlyphsAndSteerNothing) {
    struct Case {
        std::string value;
        std::string shown;  // the first row
    };
    // The literal with \x9b is in two parts because a hex escape takes in every hex digit that
    // follows; unsplit, the 3 and the 1 would become part of it.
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
        // Takes what went out ahead of the program's own cursor request. Only there can a control
        // byte be blamed on the value, since the program sends sequences of its own from the
        // request on.
        const std::string before = out.substr(0, out.find("\x1b[6n"));
        // The cast matters where char is signed: the UTF-8 bytes of the glyphs would be negative
        // there, count as less than 0x20 and fail the check.
        for (char b : before) EXPECT_FALSE(static_cast<unsigned char>(b) < 0x20 && b != '\r' && b != '\n');
        EXPECT_EQ(os.givenBack, "");
        expectAllPutBack(os);
    }
    // A file gets the value unchanged. Turning it into glyphs is for the terminal alone, and a
    // program that reads the output needs the original bytes.
    FakeOperatingSystem file;  // redirected, the bytes are the user's
    file.environment["NO87"] = "\x1b]2;t\x07";
    file.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(file), 0);
    EXPECT_EQ(file.written[kStandardOutput], "\x1b]2;t\x07\r\n" + kThreeLines);
}

// A terminal without sequences cannot be asked or steered, so the program breaks long text itself.
// The English text is cut after 40 bytes, in the middle of a word, by a written line end where the
// placed output would only go on in the next row.
TEST(Terminal, APlainTerminalGetsLinesWithCarriageReturnsAndNoSequence) {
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

// Started in the background, the program must not touch the terminal even once. Both arguments are
// tried, because the error path has its own reason to wait, which the plain run would not show.
TEST(Terminal, InTheBackgroundNothingChangesTheTerminalAndNothingWaits) {
    for (const char* argument : {"03-05-2024", "HELLO"}) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 3, 1);
        os.foreground = false;
        os.typeKeys("q", 5000);
        os.setArguments({argument});
        EXPECT_EQ(runProgramOnFake(os), std::string(argument) == "HELLO" ? 5 : 0);
        EXPECT_EQ(os.modeChanges, 0) << argument;
        EXPECT_EQ(os.positionQueries, 0) << argument;
        EXPECT_EQ(os.written[kStandardOutput].find(kPrompt), std::string::npos) << argument;
        EXPECT_LT(os.clockMs, 5000) << argument << ": no key is waited for";
        // The q comes at 5000 ms and the run is over before that, so nothing is waiting in the
        // input when it ends.
        EXPECT_EQ(os.leftInInput(), "") << "the key was not there yet";
        expectAllPutBack(os);
    }
}

// The signal comes when the question is out and its answer still on the way. Ending at once would
// let the answer arrive at the shell's prompt as typed text, so each way out waits for it first,
// here for up to 900 ms.
TEST(Terminal, AnswersOnTheirWayAreAwaitedAndDroppedOnEveryWayOut) {
    struct Case {
        SignalKind signal;
        long long delayMs;
    };
    const Case cases[] = {
        {SignalKind::terminate, 0},
        {SignalKind::terminate, 400},
        {SignalKind::hangUp, 900},
        {SignalKind::quit, 150},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.answerDelayMs = c.delayMs;
        os.signalAtWrite = 1;  // right after the query went out
        os.signalAtWriteKind = c.signal;
        os.setArguments({"03-05-2024"});
        // The signal still decides how the run ends; waiting for the answer only delays it.
        EXPECT_EQ(runProgramOnFake(os), 128 + signalNumberOf(c.signal));
        EXPECT_GE(os.clockMs, c.delayMs) << "the answer was awaited";
        EXPECT_EQ(os.leftInInput(), "") << c.delayMs;
        EXPECT_EQ(os.givenBack, "") << c.delayMs;
        expectAllPutBack(os);
    }
}

TEST(Terminal, ThePromptWaitsForARealKeyWhateverTheAnswersDo) {
    // The last delay lets the answer arrive after start-up has given up on it, when the prompt may
    // already be waiting for a key. All values must be long long, since the loop's type is deduced
    // from the list.
    for (long long delayMs : {0LL, 400LL, 900LL, kAnswerBoundMs + 100LL}) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.answerDelayMs = delayMs;
        os.interruptedReads = 3;  // reads cut short by signals change nothing
        os.typeKeys("q", 5000);
        os.setArguments({"HELLO"});
        EXPECT_EQ(runProgramOnFake(os), 5);
        EXPECT_NE(os.written[kStandardOutput].find(kPrompt), std::string::npos);
        EXPECT_GE(os.clockMs, 5000) << delayMs << ": an answer is no key";
        EXPECT_EQ(os.givenBack, "");
        EXPECT_EQ(os.leftInInput(), "");
        expectAllPutBack(os);
    }
}

// ---- signals and the ending ----------------------------------------------

TEST(Signals, OneThatArrivesWhileTheTerminalIsPutBackWaitsUntilAllIsBack) {
    for (SignalKind kind : {SignalKind::terminate, SignalKind::hangUp, SignalKind::interrupt, SignalKind::stop}) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.typeKeys("ls", 1);  // given back before the modes
        os.signalAtRestore = kind;
        os.setArguments({"03-05-2024"});
        const int status = runProgramOnFake(os);
        EXPECT_EQ(status, 128 + signalNumberOf(kind)) << "it takes effect once everything is back";
        EXPECT_EQ(os.signalsThatWaited, 1);
        EXPECT_EQ(os.givenBack, "ls");
        // Guards against the usual handling of a stop, which takes the keyboard again on return.
        // After the put-back that would leave the shell with the program's mode.
        EXPECT_EQ(os.modeChangesAfterRestore, 0) << "nothing takes the keyboard again";
        expectAllPutBack(os);
    }
}

// No instruction failed here, so there is no error and no address to report. The run ends as for
// any other ending signal, with 128 plus the signal's number, and the screen shows only the line
// already written.
TEST(Signals, AnArithmeticSignalSentByAnotherProcessEndsTheRunWithoutAReport) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    startUp(os);
    printTextLine("x");
    statementHook();
    EXPECT_EQ(exitStatusOf([&] { os.deliver(SignalKind::arithmetic, ArithmeticFault::sent); }), 128 + SIGFPE);
    EXPECT_EQ(os.screen.row(1), "x");
    EXPECT_EQ(os.screen.row(2), "") << "no report";
    expectAllPutBack(os);
}

// A parent can start a program with a signal ignored, as nohup does for the hang-up. Catching it
// would undo that choice, so start-up leaves such signals alone. The one delivered below has no
// effect, and the run ends normally with 0.
TEST(Signals, ASignalIgnoredAtStartStaysIgnored) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    os.ignoredAtStart = {SignalKind::hangUp, SignalKind::interrupt};
    startUp(os);
    EXPECT_FALSE(os.isCaught(SignalKind::hangUp));
    EXPECT_FALSE(os.isCaught(SignalKind::interrupt));
    EXPECT_TRUE(os.isCaught(SignalKind::terminate));
    printTextLine("x");
    os.deliver(SignalKind::hangUp);
    EXPECT_EQ(exitStatusOf(endProgram), 0);
}

// One step of the put-back fails in each case, and the rest must still be done. The status stays
// 0, as a failure at this point does not change how the run ended.
TEST(Ending, AStepOfThePutBackThatFailsDoesNotStopTheOthers) {
    struct Case {
        bool freeingFails, giveBackRefused, restoreRefused;
    };
    for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{false, false, true}}) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.environment["FASTIKAL_PRINTER"] = "/tmp/p";
        os.typeKeys("\x10k", 1);  // the printer on, and a key for the shell
        // Makes the write fail that gives the scroll region back to the whole screen. It is picked
        // by its content, so the test does not depend on how many writes come before it.
        if (c.freeingFails) os.failWritesHolding = "\x1b[r";
        os.giveBackRefused = c.giveBackRefused;
        os.restoreRefused = c.restoreRefused;
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0);
        // Each check follows its own flag, so it fails if a refused step seems to have worked as
        // well as if a failure stopped a later one. expectAllPutBack cannot serve here, since one
        // thing is meant to stay changed in two of the cases.
        EXPECT_EQ(os.screen.scrollRegionIsWholeScreen(), !c.freeingFails);
        EXPECT_EQ(os.givenBack, c.giveBackRefused ? "" : "k");
        EXPECT_EQ(os.terminalMode == FakeTerminalMode{}, !c.restoreRefused);
        EXPECT_FALSE(os.printerOpen);
        for (int k = 0; k < kSignalKinds; ++k) EXPECT_FALSE(os.isCaught(static_cast<SignalKind>(k))) << k;
    }
}

}  // namespace
