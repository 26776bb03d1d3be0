// The terminal's answers: awaited and dropped on every way out, never a key.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/terminal_answers.h"
#include "console_checks.h"
#include "example_lines.h"

namespace {

TEST(TerminalAnswers, AnswersOnTheirWayAreAwaitedAndDroppedOnEveryWayOut) {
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
        EXPECT_EQ(runProgramOnFake(os), 128 + signalNumberOf(c.signal));
        EXPECT_GE(os.clockMs, c.delayMs) << "the answer was awaited";
        EXPECT_EQ(os.leftInInput(), "") << c.delayMs;
        EXPECT_EQ(os.givenBack, "") << c.delayMs;
        expectAllPutBack(os);
    }
}

TEST(TerminalAnswers, ThePromptWaitsForARealKeyWhateverTheAnswersDo) {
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

// The attributes answers of real terminals, of every length, are taken
// whole and at once; a terminal that gives none costs a short grace after
// its position report, not the bound, and on a slow link the grace is
// longer by the round trip that the report took, as the second answer
// may lag the first by as much. The lines land below the cursor either
// way, and no answer byte is a key or is left for the shell.
TEST(TerminalAnswers, RealTerminalsAttributesAnswersAreTakenWhole) {
    struct Case {
        const char* terminal;
        const char* reply;  // nullptr: it gives none
        long long delayMs;
        long long atLeastMs;  // on the fake's clock, by the end of the run
        long long atMostMs;
    };
    const Case cases[] = {
        {"xterm -ti vt100", "\x1b[?1;2c", 0, 0, 100},
        {"xterm -ti vt102", "\x1b[?6c", 0, 0, 100},
        {"xterm -ti vt220", "\x1b[?62;1;2;6;9;15;16;22;28c", 0, 0, 100},
        {"xterm -ti vt240", "\x1b[?62;1;2;4;6;9;15;16;22;28c", 0, 0, 100},
        {"xterm -ti vt320", "\x1b[?63;1;2;6;9;15;16;22;28c", 0, 0, 100},
        {"xterm -ti vt340", "\x1b[?63;1;2;4;6;9;15;16;22;28c", 0, 0, 100},
        {"xterm (Debian's default, vt420)", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", 0, 0, 100},
        {"xterm -ti vt520", "\x1b[?65;1;2;6;9;15;16;17;18;21;22;28c", 0, 0, 100},
        {"xterm, slow link", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", 900, 900, 1000},
        {"VTE", "\x1b[?65;1;9c", 0, 0, 100},
        {"konsole", "\x1b[?62;c", 0, 0, 100},
        {"longer than any terminal's",
         "\x1b[?65;1;2;3;4;6;7;8;9;15;16;17;18;21;22;28;29;42;44;45;46;52;128c",
         0,
         0,
         100},
        {"none at all (Eterm)", nullptr, 0, kAttributesGraceMs, kAttributesGraceMs + 100},
        {"none at all, slow link", nullptr, 300, 300 + kAttributesGraceMs + 300, 300 + kAttributesGraceMs + 300 + 100},
    };
    for (const Case& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 3, 1);
        os.screen.fillRow(1, "R1");
        os.screen.fillRow(2, "R2");
        os.answersAttributes = c.reply != nullptr;
        if (c.reply != nullptr) os.attributesReply = c.reply;
        os.answerDelayMs = c.delayMs;
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0) << c.terminal;
        EXPECT_EQ(rows(os.screen, 1, 6), (std::vector<std::string>{"R1", "R2", kLine1, kLine2, kLine3, ""}))
            << c.terminal;
        EXPECT_GE(os.clockMs, c.atLeastMs) << c.terminal << ": gave up on an answer that may still come";
        EXPECT_LE(os.clockMs, c.atMostMs) << c.terminal << ": waited for an answer that had come or never would";
        // Both answers come in one piece: read in one go, not a byte a read.
        EXPECT_LE(os.keyReads, 2) << c.terminal;
        EXPECT_EQ(os.givenBack, "") << c.terminal;
        EXPECT_EQ(os.leftInInput(), "") << c.terminal;
        expectAllPutBack(os);
    }
}

// Another private sequence ahead of the answers (here a keyboard mode
// report) is dropped and is no attributes answer: the wait goes on for the
// real one, which is taken and not left for the shell.
TEST(TerminalAnswers, OnlyTheAttributesAnswerEndsTheWaitForIt) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 3, 1);
    os.answerDelayMs = 400;
    os.typeKeys("\x1b[?1u", 0);
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    EXPECT_GE(os.clockMs, 400) << "the answers were awaited";
    EXPECT_EQ(os.screen.row(3), kLine1);
    EXPECT_EQ(os.givenBack, "");
    EXPECT_EQ(os.leftInInput(), "");
    expectAllPutBack(os);
}

// Keys typed among the answers stay keys, whatever comes around them: an
// arrow key and letters before the answers, a lone Esc at the end, and
// keys of the position report's shape that lack one of its numbers. A
// sequence longer than any key is none: it is read to its end and dropped.
TEST(TerminalAnswers, KeysAroundALongAnswerStayKeys) {
    const struct {
        std::string typed;
        std::string givenBack;
    } cases[] = {
        {"\x1b[Aab\x1b", "\x1b[Aab\x1b"},
        {"\x1b[;5R", "\x1b[;5R"},
        {"\x1b[5;R", "\x1b[5;R"},
        {"x\x1b[;R", "x\x1b[;R"},
        {"a\x1b[" + std::string(20, '1') + "~b", "ab"},
        {"a\x1b[1:" + std::string(20, '1') + "~b", "ab"},  // a sub-parameter's colon inside
    };
    for (const auto& c : cases) {
        FakeOperatingSystem os;
        os.useTerminal(80, 25, 1, 1);
        os.attributesReply = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
        os.typeKeys(c.typed);
        os.setArguments({"03-05-2024"});
        EXPECT_EQ(runProgramOnFake(os), 0) << c.typed;
        EXPECT_EQ(os.screen.row(1), kLine1) << c.typed;
        EXPECT_EQ(os.givenBack, c.givenBack) << "typed ahead, given back whole";
        EXPECT_EQ(os.leftInInput(), "") << c.typed;
        expectAllPutBack(os);
    }
}

}  // namespace
