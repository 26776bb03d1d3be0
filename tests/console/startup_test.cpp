// Start-up: its failures, the NO87 value, the layer's own console, a run in
// the background, and a fresh state for each run.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "console/console.h"
#include "console/terminal_answers.h"
#include "console_checks.h"
#include "example_lines.h"
#include "os/screen_back_end.h"

namespace {

TEST(StartUp, FailuresShowTheirMessageOnlyAndEndWith255) {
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
        if (c.keyboardErrno != 0) os.useTerminal(80, 25, 1, 1);
        os.setArguments({"03-05-2024"});
        os.typeKeys("k", 1000);  // a prompt would take this
        EXPECT_EQ(runProgramOnFake(os), 255) << c.shown;
        EXPECT_EQ(os.written[kStandardOutput], c.shown);
        expectAllPutBack(os);
    }
}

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

// A console of the platform's own, driven by calls: what it was told, the
// text as bytes, the line ends and the scrolling area in brackets.
class RecordedConsole final : public ScreenBackEnd {
public:
    explicit RecordedConsole(bool addressable) : addressable_(addressable) {}
    bool addressable() const override { return addressable_; }
    bool cursorPosition(ScreenPosition& at) override {
        at = {1, 1};
        return addressable_;
    }
    void setScrollingArea(int top, int bottom) override {
        told += "[area " + std::to_string(top) + "-" + std::to_string(bottom) + "]";
    }
    void freeScrollingArea() override { told += "[whole]"; }
    void moveCursor(ScreenPosition to) override {
        told += "[at " + std::to_string(to.row) + "," + std::to_string(to.column) + "]";
    }
    void putGlyph(char16_t glyph) override { told += glyph < 0x80 ? static_cast<char>(glyph) : '?'; }
    void putByte(std::uint8_t byte) override { told += static_cast<char>(byte); }
    void carriageReturn() override { told += "[CR]"; }
    void lineFeed() override { told += "[LF]"; }
    void eraseRow() override { told += "[erase]"; }
    void push() override {}
    int flush() override { return 0; }

    std::string told;

private:
    bool addressable_;
};

// Where the layer gives a console of its own, all the output goes through
// it (the NO87 value as plain lines, before the screen is set up) and none
// through the descriptor, and the terminal is asked nothing.
TEST(StartUp, TheLayersOwnConsoleShowsEverythingAndIsAskedNothing) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    RecordedConsole screen(true);
    RecordedConsole lines(false);
    os.ownConsoleScreen = &screen;
    os.ownConsoleLines = &lines;
    os.environment["NO87"] = "x";
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    EXPECT_EQ(lines.told, "x[CR][LF]");
    EXPECT_EQ(screen.told,
              "[area 1-24][at 1,1]" + kLine1 + "[CR][LF]" + kLine2 + "[CR][LF]" + kLine3 + "[CR][LF][whole]");
    EXPECT_EQ(os.written[kStandardOutput], "");
    EXPECT_EQ(os.positionQueries, 0);
    expectAllPutBack(os);
}

TEST(StartUp, ADivideErrorBeforeTheTrapsAreTakenOverIsALowLevelFailure) {
    FakeOperatingSystem os;
    os.environment["NO87"] = "x";
    os.signalAtWrite = 1;  // while the value is being written
    os.signalAtWriteKind = SignalKind::arithmetic;
    EXPECT_EQ(runProgramOnFake(os), 255);
    EXPECT_EQ(os.written[kStandardOutput], "x\r\n\r\nrun-time error R6003\r\n- integer divide by 0\r\n");
    expectAllPutBack(os);
}

TEST(StartUp, RunsAgainInTheSameProcessFromAFreshState) {
    FakeOperatingSystem broken;
    broken.useTerminal(20, 5, 3, 7);
    broken.typeKeys("\x13", 1);  // paused, and the input ends while paused
    broken.setArguments({"HELLO"});
    runProgramOnFake(broken);
    FakeOperatingSystem plain;
    plain.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(plain), 0);
    EXPECT_EQ(plain.written[kStandardOutput], kThreeLines);
}

TEST(StartUp, InTheBackgroundNothingChangesTheTerminalAndNothingWaits) {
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
        EXPECT_EQ(os.leftInInput(), "") << "the key was not there yet";
        expectAllPutBack(os);
    }
}

// Another run holds the terminal: this one changes no mode, asks nothing
// and writes plain lines from where the cursor stands.
TEST(StartUp, ATerminalHeldByAnotherRunIsLeftAlone) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 3, 1);
    os.heldByAnotherRun = true;
    os.typeKeys("\x10", 0);  // not ours to read
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    EXPECT_EQ(os.modeChanges, 0);
    EXPECT_EQ(os.positionQueries, 0);
    EXPECT_EQ(os.written[kStandardOutput].find('\x1b'), std::string::npos);
    EXPECT_EQ(os.written[kStandardOutput], kThreeLines);
    EXPECT_FALSE(os.written.contains(FakeOperatingSystem::kPrinterFd));
    EXPECT_EQ(os.leftInInput(), "\x10");
    expectAllPutBack(os);
}

// Another run holds the terminal for a moment: this one waits its turn, as
// long as a terminal may take to answer, and then owns the terminal; one
// that holds it longer (sitting at its prompt) gets plain lines after that
// wait.
TEST(StartUp, ATerminalHeldByAnotherRunIsOursOnceItLetsGoWithinTheBound) {
    struct Case {
        long long letsGoAtMs;  // -1: never
        bool owned;
    };
    for (const Case c : {Case{0, true}, Case{kAnswerBoundMs, true}, Case{kAnswerBoundMs + 1, false}, Case{-1, false}}) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 3, 1);
        os.heldByAnotherRun = true;
        os.anotherRunLetsGoAtMs = c.letsGoAtMs;
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0);
        EXPECT_EQ(os.claimWaitMs, kAnswerBoundMs);
        EXPECT_EQ(os.positionQueries, c.owned ? 1 : 0) << c.letsGoAtMs;
        EXPECT_EQ(os.modeChanges > 0, c.owned) << c.letsGoAtMs;
        EXPECT_EQ(os.written[kStandardOutput] == kThreeLines, !c.owned) << c.letsGoAtMs;
        expectAllPutBack(os);
    }
}

}  // namespace
