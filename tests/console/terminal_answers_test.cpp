// The terminal's answers: awaited and dropped on every way out, never a key.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/terminal_answers.h"
#include "console_checks.h"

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

}  // namespace
