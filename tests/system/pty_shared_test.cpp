// The terminal is shared: the built program on a played terminal that
// answers as real terminals do, behind a slow link, with other runs and a
// window that grows while an answer is on its way, and with the user's
// own flow control. Whatever others did meanwhile, nothing on the screen
// is drawn over and nothing is left for the shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "example_lines.h"
#include "pty_session.h"

namespace {

const std::array<std::string, 3> kLines{kLine1, kLine2, kLine3};

void expectNothingLeft(const PtySession& session, const Aftermath& after) {
    std::string faults;
    for (const std::string& f : faultsLeft(session, after, '\0')) faults += f + "\n";
    EXPECT_EQ(faults, "") << "what arrived: " << visible(session.screen().transcript());
}

// Every line the terminal still has, the blank ones left out.
std::vector<std::string> linesShown(const ScreenModel& screen) {
    std::vector<std::string> lines = screen.history();
    std::erase(lines, std::string());
    return lines;
}

std::vector<std::string> shellLines(int count, const char* stem = "shell line ") {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back(stem + std::to_string(i));
    return lines;
}

std::size_t occurrences(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// ---- the attributes answers of real terminals ----

struct AttributesCase {
    const char* name;
    std::optional<std::string> answer;  // no value: the terminal gives none
};
void PrintTo(const AttributesCase& c, std::ostream* os) { *os << c.name; }

class RealTerminalAnswers : public ::testing::TestWithParam<AttributesCase> {};

// As Debian's xterm answers for each terminal ID (`xterm -ti`), as VTE and
// konsole do, and as Eterm, which gives none: the lines land below the
// shell's, and no answer reaches the shell's line or its input.
TEST_P(RealTerminalAnswers, AreTakenWholeAndNothingIsLeft) {
    TerminalPlay play;
    if (GetParam().answer) {
        play.attributesAnswer = *GetParam().answer;
    } else {
        play.attributesAnswerMs = std::nullopt;
    }
    PtySession session(play, Launch{{"03-05-2024"}});
    ASSERT_EQ(session.startFailure(), "");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    const ScreenModel& screen = session.screen();
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(screen.row(r), "shell line " + std::to_string(r));
    EXPECT_EQ(screen.row(5), kLine1);
    EXPECT_EQ(screen.row(6), kLine2);
    EXPECT_EQ(screen.row(7), kLine3);
    EXPECT_EQ(screen.row(8), "") << "something is left on the shell's line";
    EXPECT_EQ(screen.cursor(), (screen_model::ScreenPosition{8, 1}));
    EXPECT_EQ(screen.positionQueries(), 1);
    expectNothingLeft(session, after);
}

INSTANTIATE_TEST_SUITE_P(
    Pty, RealTerminalAnswers,
    ::testing::Values(AttributesCase{"XtermVt100", "\x1b[?1;2c"}, AttributesCase{"XtermVt102", "\x1b[?6c"},
                      AttributesCase{"XtermVt220", "\x1b[?62;1;2;6;9;15;16;22;28c"},
                      AttributesCase{"XtermVt240", "\x1b[?62;1;2;4;6;9;15;16;22;28c"},
                      AttributesCase{"XtermVt320", "\x1b[?63;1;2;6;9;15;16;22;28c"},
                      AttributesCase{"XtermVt340", "\x1b[?63;1;2;4;6;9;15;16;22;28c"},
                      AttributesCase{"XtermVt420Default", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"},
                      AttributesCase{"XtermVt520", "\x1b[?65;1;2;6;9;15;16;17;18;21;22;28c"},
                      AttributesCase{"Vte", "\x1b[?65;1;9c"}, AttributesCase{"Konsole", "\x1b[?62;c"},
                      AttributesCase{"NoneAtAll", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- several runs at once behind a slow link ----

struct SlowLinkCase {
    const char* name;
    int runs;
    int delayMs;  // what the terminal sends reaches the program this late
    const char* script;
};
void PrintTo(const SlowLinkCase& c, std::ostream* os) { *os << c.name; }

class SeveralRunsBehindASlowLink : public ::testing::TestWithParam<SlowLinkCase> {};

// Every answer is late, and by the time it comes the other runs have
// written: whichever run owns the terminal, each line is shown whole and
// none is drawn over. A run writes its lines in order, so at every point
// there are at least as many first lines as second ones, and so on.
TEST_P(SeveralRunsBehindASlowLink, NoLineIsDrawnOver) {
    const SlowLinkCase& c = GetParam();
    TerminalPlay play;
    play.positionAnswerMs = play.attributesAnswerMs = c.delayMs;
    Launch launch{{std::to_string(c.runs)}};
    launch.runner = {"/bin/sh", "-c", c.script};
    PtySession session(play, launch);
    ASSERT_EQ(session.startFailure(), "");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    const std::vector<std::string> lines = linesShown(session.screen());
    const std::vector<std::string> shell = shellLines(4);
    ASSERT_GE(lines.size(), shell.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), shell);
    int counts[3] = {0, 0, 0};
    bool inOrder = true;
    for (std::size_t i = shell.size(); i < lines.size(); ++i) {
        const auto at = std::find(kLines.begin(), kLines.end(), lines[i]);
        ASSERT_NE(at, kLines.end()) << "a line drawn over or mixed: \"" << lines[i] << "\"";
        ++counts[at - kLines.begin()];
        inOrder = inOrder && counts[0] >= counts[1] && counts[1] >= counts[2];
    }
    EXPECT_TRUE(inOrder);
    for (int n : counts) EXPECT_EQ(n, c.runs) << "lines lost";
    expectNothingLeft(session, after);
}

// $0 is the program and $1 the count.
constexpr const char* kBackgroundJobs = R"(i=0; while [ $i -lt "$1" ]; do "$0" 03-05-2024 & i=$((i + 1)); done; wait)";
constexpr const char* kXargs = R"(seq "$1" | xargs -P "$1" -I{} "$0" 03-05-2024)";

INSTANTIATE_TEST_SUITE_P(Pty, SeveralRunsBehindASlowLink,
                         ::testing::Values(SlowLinkCase{"SixJobs30ms", 6, 30, kBackgroundJobs},
                                           SlowLinkCase{"SixJobs100ms", 6, 100, kBackgroundJobs},
                                           SlowLinkCase{"TwentyJobs100ms", 20, 100, kBackgroundJobs},
                                           SlowLinkCase{"XargsTwenty100ms", 20, 100, kXargs}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the window grows while the answer is on its way ----

// A taller window takes back lines that had scrolled off the top, so the
// text and the cursor move down: the row that the answer names holds the
// shell's older output by now. Nothing of it may be drawn over or lost.
TEST(PtyWindow, GrowingWhileTheAnswerComesLosesNoLine) {
    for (const int delayMs : {0, 100}) {
        TerminalPlay play;
        play.scrolledOffLines = 30;
        play.resizeToRows = 40;
        play.positionAnswerMs = play.attributesAnswerMs = delayMs;
        PtySession session(play, Launch{{"03-05-2024"}});
        ASSERT_EQ(session.startFailure(), "");
        const Aftermath after = session.finish();
        EXPECT_EQ(after.ending.describe(), "exit status 0");
        std::vector<std::string> expected = shellLines(30, "older line ");
        for (const std::string& line : shellLines(4)) expected.push_back(line);
        for (const std::string& line : kLines) expected.push_back(line);
        EXPECT_EQ(linesShown(session.screen()), expected) << delayMs << " ms";
        expectNothingLeft(session, after);
    }
}

// ---- flow control as the user set it ----

// With `ixon`, Ctrl-S stops the terminal's output for every program, ours
// too: a run waits in its write until Ctrl-Q, and the next run's start-up
// must not restart what the user stopped. Stopped before the loop starts,
// and again between runs: each time a run is seen waiting in a write
// before the loop can end.
TEST(PtyFlowControl, CtrlSWithIxonStopsALoopOfRunsUntilCtrlQ) {
#if FASTIKAL_UNDER_EMULATOR
    GTEST_SKIP() << "under the emulator the calls that the system shows are the emulator's";
#endif
    // Enough runs that the loop cannot end while the test types, however
    // many runs get through before a Ctrl-S lands.
    constexpr int kRuns = 60;
    TerminalPlay play;
    play.flowControl = true;
    play.typedAhead = "\x13";
    Launch launch{{std::to_string(kRuns)}};
    launch.runner = {"/bin/sh", "-c", R"(i=0; while [ $i -lt "$1" ]; do "$0" 03-05-2024; i=$((i + 1)); done)"};
    PtySession session(play, launch);
    ASSERT_EQ(session.startFailure(), "");
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(session.waitFor([&] { return session.ended() || session.aRunWaitsInAWrite(); }));
        ASSERT_FALSE(session.ended()) << "output went on after Ctrl-S (round " << round << ")";
        const std::size_t before = occurrences(session.screen().transcript(), kLine3);
        session.type("\x11");
        // Stopped again once another run has written its lines.
        ASSERT_TRUE(session.waitFor(
            [&] { return session.ended() || occurrences(session.screen().transcript(), kLine3) > before; }));
        session.type("\x13");
    }
    ASSERT_TRUE(session.waitFor([&] { return session.ended() || session.aRunWaitsInAWrite(); }));
    EXPECT_FALSE(session.ended()) << "output went on after Ctrl-S";
    session.type("\x11");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    EXPECT_EQ(occurrences(session.screen().transcript(), kLine3), static_cast<std::size_t>(kRuns));
    expectNothingLeft(session, after);
}

// `kill` ends a run whose output the user stopped, as it ends any program
// waiting on its terminal: by the signal, with the terminal's modes put
// back, and nothing left for the shell once the output goes on.
TEST(PtyFlowControl, SigtermEndsARunWhoseOutputIsStopped) {
#if FASTIKAL_UNDER_EMULATOR
    GTEST_SKIP() << "under the emulator the calls that the system shows are the emulator's";
#endif
    TerminalPlay play;
    play.flowControl = true;
    play.typedAhead = "\x13";
    PtySession session(play, Launch{{"03-05-2024"}});
    ASSERT_EQ(session.startFailure(), "");
    ASSERT_TRUE(session.waitFor([&] { return session.ended() || session.aRunWaitsInAWrite(); }));
    ASSERT_FALSE(session.ended()) << "output went on after Ctrl-S";
    session.signal(SIGTERM);
    EXPECT_TRUE(session.waitFor([&] { return session.ended(); })) << "the run still waits in its write";
    session.type("\x11");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), std::string("ended by signal ") + ::strsignal(SIGTERM));
    expectNothingLeft(session, after);
}

}  // namespace
