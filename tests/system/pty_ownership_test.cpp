// Whose the played terminal is: keys typed ahead go back whole, a claim is
// on the device however the run reaches it (/dev/tty too), a stopped run
// lets go of it, Ctrl-Z with nobody to stop for is no request, and the
// last signals put the terminal back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "example_lines.h"
#include "pty_checks.h"
#include "pty_session.h"

namespace {

// ---- keys typed ahead ----

struct AheadCase {
    const char* name;
    bool beforeTheRun;  // otherwise while the answer is on its way
};
void PrintTo(const AheadCase& c, std::ostream* os) { *os << c.name; }

class ManyKeysTypedAhead : public ::testing::TestWithParam<AheadCase> {};

// A paste, or the next command typed during the one before: every key goes
// back to the shell in order, however many, Enter included.
TEST_P(ManyKeysTypedAhead, AllGoBackInOrder) {
    std::string keys;
    for (int i = 0; i < 99; ++i) keys += static_cast<char>('a' + i % 26);
    keys += '\n';
    TerminalPlay play;
    play.positionAnswerMs = play.attributesAnswerMs = 300;
    if (GetParam().beforeTheRun) play.typedAhead = keys;
    PtySession session(play, Launch{{"03-05-2024"}});
    ASSERT_EQ(session.startFailure(), "");
    if (!GetParam().beforeTheRun) {
        ASSERT_TRUE(session.waitFor([&] { return session.ended() || session.screen().positionQueries() > 0; }));
        session.type(keys);
    }
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    EXPECT_EQ(visible(after.leftInput), visible(keys));
    EXPECT_TRUE(session.screen().shows(kLine3));
    Aftermath withoutKeys = after;
    withoutKeys.leftInput.clear();
    expectNothingLeft(session, withoutKeys);
}

INSTANTIATE_TEST_SUITE_P(Pty, ManyKeysTypedAhead,
                         ::testing::Values(AheadCase{"BeforeTheRun", true}, AheadCase{"WhileTheAnswerComes", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- /dev/tty ----

struct DevTtyCase {
    const char* name;
    const char* script;
};
void PrintTo(const DevTtyCase& c, std::ostream* os) { *os << c.name; }

class ThroughDevTty : public ::testing::TestWithParam<DevTtyCase> {};

// Standard input or output through /dev/tty is the same terminal as the
// other end: the prompt waits for a key there.
TEST_P(ThroughDevTty, CountsAsTheTerminalItself) {
    Launch launch{{"HELLO"}};
    launch.runner = {"/bin/sh", "-c", GetParam().script};
    PtySession session(TerminalPlay{}, launch);
    ASSERT_EQ(session.startFailure(), "");
    ASSERT_TRUE(reachedThePrompt(session));
    session.answerPromptWith(kPromptKey);
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 5");
    EXPECT_GE(session.screen().positionQueries(), 1);
    expectNothingLeft(session, after);
}

INSTANTIATE_TEST_SUITE_P(Pty, ThroughDevTty,
                         ::testing::Values(DevTtyCase{"Input", R"("$0" "$1" < /dev/tty)"},
                                           DevTtyCase{"Output", R"("$0" "$1" > /dev/tty)"},
                                           DevTtyCase{"Both", R"("$0" "$1" < /dev/tty > /dev/tty)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run that holds its terminal through /dev/tty holds that terminal
// alone: a run on another terminal, through /dev/tty too, owns its own.
TEST(PtyOwnership, ARunAtItsPromptHoldsOnlyItsOwnTerminal) {
    Launch atPrompt{{"HELLO"}};
    atPrompt.runner = {"/bin/sh", "-c", R"("$0" "$1" < /dev/tty > /dev/tty)"};
    PtySession first(TerminalPlay{}, atPrompt);
    ASSERT_EQ(first.startFailure(), "");
    ASSERT_TRUE(reachedThePrompt(first));

    Launch other{{"03-05-2024"}};
    other.runner = atPrompt.runner;
    PtySession second(TerminalPlay{}, other);
    ASSERT_EQ(second.startFailure(), "");
    const Aftermath secondAfter = second.finish();
    EXPECT_EQ(secondAfter.ending.describe(), "exit status 0");
    EXPECT_EQ(second.screen().positionQueries(), 1) << "the other terminal was not its own";
    expectNothingLeft(second, secondAfter);

    first.answerPromptWith(kPromptKey);
    const Aftermath firstAfter = first.finish();
    EXPECT_EQ(firstAfter.ending.describe(), "exit status 5");
    expectNothingLeft(first, firstAfter);
}

// ---- job control ----

// Ctrl-Z at the prompt, and the shell runs the next command: the stopped
// run has let go of the terminal, so the next run owns it (it asks where
// the cursor is and waits at its own prompt). The stopped one ends by the
// hang-up that an orphaned stopped job gets when the shell goes.
TEST(PtyOwnership, AStoppedRunLetsTheNextRunOwnTheTerminal) {
    Launch launch{{}};
    launch.runner = {"/bin/sh", "-c", R"(set -m; "$0" HELLO; "$0" HELLO)"};
    PtySession session(TerminalPlay{}, launch);
    ASSERT_EQ(session.startFailure(), "");
    ASSERT_TRUE(reachedThePrompt(session));
    ASSERT_EQ(session.screen().positionQueries(), 1);
    session.type("\x1a");
    ASSERT_TRUE(session.waitFor([&] { return session.ended() || session.screen().positionQueries() == 2; }))
        << "the next run did not ask the terminal: " << visible(session.screen().transcript());
    session.answerPromptWith(kPromptKey);
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 5");
    EXPECT_EQ(session.screen().positionQueries(), 2);
    expectNothingLeft(session, after);
}

// The program leads its terminal's session (tmux new, xterm -e, ssh -t):
// nobody could continue it, so Ctrl-Z is no request; the run keeps the
// terminal, and the next key ends its prompt.
TEST(PtyOwnership, CtrlZWhereTheProgramLeadsItsSessionIsNoRequest) {
    static constexpr char kSetsid[] = "/usr/bin/setsid";
    if (::access(kSetsid, X_OK) != 0) GTEST_SKIP() << "no " << kSetsid;
    Launch launch{{"HELLO"}};
    launch.runner = {kSetsid, "--wait", "--ctty"};
    // The terminal is nobody's before: taking it for the new session needs
    // no right to take it from another (only root has that).
    launch.place = JobPlace::noControllingTerminal;
    PtySession session(TerminalPlay{}, launch);
    ASSERT_EQ(session.startFailure(), "");
    ASSERT_TRUE(reachedThePrompt(session));
    session.type("\x1a");
    session.answerPromptWith(kPromptKey);
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 5");
    expectNothingLeft(session, after);
}

// ---- the last signals ----

class LastSignals : public ::testing::TestWithParam<int> {};

// A closed pipe's signal (only ever sent, on a terminal) and the first
// real-time signal as `kill -l` names it (one that musl keeps for itself)
// put the terminal back and end the run by themselves.
TEST_P(LastSignals, AtThePromptPutTheTerminalBackAndEndTheRun) {
    PtySession session(TerminalPlay{}, Launch{{"HELLO"}});
    ASSERT_EQ(session.startFailure(), "");
    ASSERT_TRUE(reachedThePrompt(session));
    session.signal(GetParam());
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.signal, GetParam()) << after.ending.describe();
    expectNothingLeft(session, after);
}

INSTANTIATE_TEST_SUITE_P(Pty, LastSignals, ::testing::Values(SIGPIPE, SIGRTMIN), [](const auto& info) {
    return info.param == SIGPIPE ? std::string("SIGPIPE") : std::string("SIGRTMIN");
});

}  // namespace
