// The built program on a pseudo-terminal that this test plays: slow and
// silent terminals, terminals that take no sequences, hostile NO87 values,
// background jobs and signals at chosen moments. After each run the
// terminal must be as the shell left it: the same modes, no scroll region,
// no answer on its line or in its input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/terminal_answers.h"
#include "example_lines.h"
#include "pty_checks.h"
#include "pty_session.h"

namespace {

using std::chrono::milliseconds;

// The shell left rows 1 to 4 written and its cursor on row 5; the three
// lines must land on rows 5 to 7, with the cursor at the start of row 8 and
// nothing else on it.
void expectLinesPlacedBelowTheShell(const ScreenModel& screen) {
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(screen.row(r), "shell line " + std::to_string(r)) << "row " << r;
    EXPECT_EQ(screen.row(5), kLine1);
    EXPECT_EQ(screen.row(6), kLine2);
    EXPECT_EQ(screen.row(7), kLine3);
    EXPECT_EQ(screen.row(8), "") << "something is left on the shell's line";
    EXPECT_EQ(screen.cursor(), (screen_model::ScreenPosition{8, 1}));
}

// Plain output: no query, no region, no move, no escape at all.
void expectNoSequences(const ScreenModel& screen) {
    EXPECT_EQ(screen.positionQueries(), 0);
    EXPECT_EQ(screen.attributeQueries(), 0);
    EXPECT_EQ(screen.regionSettings(), 0);
    EXPECT_EQ(screen.cursorMoves(), 0);
    EXPECT_EQ(screen.transcript().find('\x1b'), std::string::npos) << visible(screen.transcript());
}

TerminalPlay answering(std::optional<int> positionMs, std::optional<int> attributesMs) {
    TerminalPlay play;
    play.positionAnswerMs = positionMs;
    play.attributesAnswerMs = attributesMs;
    return play;
}

// ---- how late the terminal answers ----

struct AnswerCase {
    const char* name;
    std::optional<int> positionMs;
    std::optional<int> attributesMs;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnswerDelay : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerDelay, TheLinesLandBelowTheShellAndNoAnswerIsLeft) {
    const AnswerCase& c = GetParam();
    PtySession session(answering(c.positionMs, c.attributesMs), Launch{{"03-05-2024"}});
    ASSERT_EQ(session.startFailure(), "");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    expectLinesPlacedBelowTheShell(session.screen());
    expectNothingLeft(session, after);
    EXPECT_LE(session.screen().positionQueries(), 1);
    EXPECT_LE(session.screen().attributeQueries(), 1);
    if (!c.positionMs) {
        // The position is unknown: plain lines from where the cursor stands.
        EXPECT_EQ(session.screen().regionSettings(), 0);
        EXPECT_EQ(session.screen().cursorMoves(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Pty, AnswerDelay,
                         ::testing::Values(AnswerCase{"AtOnce", 0, 0}, AnswerCase{"After150ms", 150, 150},
                                           AnswerCase{"After300ms", 300, 300}, AnswerCase{"After400ms", 400, 400},
                                           AnswerCase{"After900ms", 900, 900},
                                           AnswerCase{"Never", std::nullopt, std::nullopt},
                                           // A terminal without a cursor report.
                                           AnswerCase{"OnlyAttributes", std::nullopt, 0},
                                           AnswerCase{"OnlyAttributesAfter400ms", std::nullopt, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

// From the last row the lines land above it, the area scrolling, and the
// last row keeps what it held: four scrolls (one before the first line, one
// at each line end) move shell line 23 up to row 19.
class FromTheLastRow : public ::testing::TestWithParam<int> {};

TEST_P(FromTheLastRow, TheLinesLandAboveItAndItKeepsItsContent) {
    TerminalPlay play = answering(GetParam(), GetParam());
    play.shellCursor = {24, 1};
    play.cursorRowText = "KEEPME";
    PtySession session(play, Launch{{"03-05-2024"}});
    ASSERT_EQ(session.startFailure(), "");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    const ScreenModel& screen = session.screen();
    for (int r = 1; r <= 19; ++r) EXPECT_EQ(screen.row(r), "shell line " + std::to_string(r + 4)) << "row " << r;
    EXPECT_EQ(screen.row(20), kLine1);
    EXPECT_EQ(screen.row(21), kLine2);
    EXPECT_EQ(screen.row(22), kLine3);
    EXPECT_EQ(screen.row(23), "");
    EXPECT_EQ(screen.row(24), "KEEPME");
    EXPECT_EQ(screen.cursor(), (screen_model::ScreenPosition{23, 1}));
    expectNothingLeft(session, after);
}

INSTANTIATE_TEST_SUITE_P(Pty, FromTheLastRow, ::testing::Values(0, 400, 900),
                         [](const auto& info) { return "AnswerAfter" + std::to_string(info.param) + "ms"; });

// ---- terminals that take no sequences ----

struct TermCase {
    const char* name;
    std::optional<std::string> term;
};
void PrintTo(const TermCase& c, std::ostream* os) { *os << c.name; }

class NoSequences : public ::testing::TestWithParam<TermCase> {};

TEST_P(NoSequences, PlainLinesAtTheCursor) {
    PtySession session(TerminalPlay{}, Launch{{"03-05-2024"}, GetParam().term});
    ASSERT_EQ(session.startFailure(), "");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    expectNoSequences(session.screen());
    expectLinesPlacedBelowTheShell(session.screen());
    expectNothingLeft(session, after);
}

INSTANTIATE_TEST_SUITE_P(Pty, NoSequences,
                         ::testing::Values(TermCase{"TermUnset", std::nullopt}, TermCase{"TermEmpty", ""},
                                           TermCase{"TermDumb", "dumb"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- NO87 values that a terminal would act on ----

struct No87Case {
    const char* name;
    std::string value;
    std::string shown;  // the value as its code page 437 glyphs: ESC is ←, BEL is •
};
void PrintTo(const No87Case& c, std::ostream* os) { *os << c.name; }

class HostileNo87 : public ::testing::TestWithParam<No87Case> {};

TEST_P(HostileNo87, ReachesTheScreenAsGlyphsAndNothingAnswers) {
    const No87Case& c = GetParam();
    PtySession session(TerminalPlay{}, Launch{{"03-05-2024"}, "xterm", {{"NO87", c.value}}});
    ASSERT_EQ(session.startFailure(), "");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    const ScreenModel& screen = session.screen();
    EXPECT_TRUE(screen.shows(c.shown)) << "the screen holds:\n" << screen.row(5) << "\n" << screen.row(6);
    for (const std::string& line : {kLine1, kLine2, kLine3}) EXPECT_TRUE(screen.shows(line)) << line;
    EXPECT_LE(screen.positionQueries(), 1);
    EXPECT_LE(screen.attributeQueries(), 1);
    expectNothingLeft(session, after);
}

INSTANTIATE_TEST_SUITE_P(Pty, HostileNo87,
                         ::testing::Values(No87Case{"WindowTitle", "\x1b]2;PWNED\a", "\u2190]2;PWNED\u2022"},
                                           No87Case{"Clipboard", "\x1b]52;c;UFdORUQ=\a", "\u2190]52;c;UFdORUQ=\u2022"},
                                           No87Case{"AttributesQuery", "\x1b[c", "\u2190[c"},
                                           No87Case{"PositionQuery", "x\x1b[6n", "x\u2190[6n"},
                                           No87Case{"Colour", "\x1b[31mred", "\u2190[31mred"},
                                           No87Case{"Bell", "ding\a", "ding\u2022"},
                                           No87Case{"DeviceControlString", "\x1bP$q\"p\x1b\\", "\u2190P$q\"p\u2190\\"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the prompt after an error, with the answer late ----

struct PromptCase {
    const char* name;
    int answerMs;
    char key;
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class PromptWithLateAnswer : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PromptWithLateAnswer, WaitsForARealKey) {
    const PromptCase& c = GetParam();
    PtySession session(answering(c.answerMs, c.answerMs), Launch{{"HELLO"}});
    ASSERT_EQ(session.startFailure(), "");
    ASSERT_TRUE(session.waitFor([&] {
        return session.ended() ||
               (session.screen().shows(kPromptText) && !session.answersPending() && session.inputWaiting() == 0);
    })) << "no prompt, or the answers were not read; what arrived: "
        << visible(session.screen().transcript());
    ASSERT_FALSE(session.ended()) << "ended with " << session.finish().ending.describe() << " before any key";
    // The answer has been read; give a faulty program time to take it as
    // the key. A right one waits however long this is.
    const auto until = std::chrono::steady_clock::now() + milliseconds(300);
    session.waitFor([&] { return session.ended() || std::chrono::steady_clock::now() > until; });
    EXPECT_FALSE(session.ended()) << "the prompt ended without a key";
    session.answerPromptWith(c.key);
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 5");
    EXPECT_TRUE(session.screen().shows("Illegal function call in line No line number in module FASTIKAL"));
    const std::vector<std::string> faults = faultsLeft(session, after, c.key);
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

INSTANTIATE_TEST_SUITE_P(Pty, PromptWithLateAnswer,
                         ::testing::Values(PromptCase{"After400ms", 400, kPromptKey},
                                           PromptCase{"After900ms", 900, kPromptKey},
                                           // Past any wait for it: it comes during the prompt.
                                           PromptCase{"After2500ms", kAnswerBoundMs + 1000, kPromptKey},
                                           // Ctrl-C at the prompt is a key like any other.
                                           PromptCase{"After900msCtrlC", 900, '\x03'}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- keys typed while the answer is on its way ----

struct TypeaheadCase {
    const char* name;
    bool afterTheQuery;  // otherwise once the output has begun
};
void PrintTo(const TypeaheadCase& c, std::ostream* os) { *os << c.name; }

class Typeahead : public ::testing::TestWithParam<TypeaheadCase> {};

// Whether this system lets a process put keys into its own controlling
// terminal's input (TIOCSTI), as the program does; newer kernels can forbid
// it. Asked in a child that makes a fresh terminal its own.
bool keysCanGoBack() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
    const std::string slavePath = ::ptsname(master);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int slave = ::open(slavePath.c_str(), O_RDWR);  // the session's controlling terminal now
        char key = 'x';
        ::_exit(slave >= 0 && ::ioctl(slave, TIOCSTI, &key) == 0 ? 0 : 1);
    }
    int status = 1;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0) {
    }
    ::close(master);
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Keys that are no request go back to the shell where the system lets them
// (TIOCSTI), whole and in order, and never mixed with an answer.
TEST_P(Typeahead, KeysGoBackWholeAndTheAnswerDoesNot) {
    PtySession session(answering(400, 400), Launch{{"03-05-2024"}});
    ASSERT_EQ(session.startFailure(), "");
    ASSERT_TRUE(session.waitFor([&] {
        return session.ended() ||
               (GetParam().afterTheQuery ? session.screen().positionQueries() > 0 : session.screen().shows("Hodie"));
    }));
    session.type("ls -l");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    static const bool given = keysCanGoBack();
    EXPECT_EQ(visible(after.leftInput), given ? "ls -l" : "") << "keys given back: " << given;
    Aftermath withoutKeys = after;
    withoutKeys.leftInput.clear();
    const std::vector<std::string> faults = faultsLeft(session, withoutKeys, kPromptKey);
    EXPECT_TRUE(faults.empty()) << joined(faults);
}

INSTANTIATE_TEST_SUITE_P(Pty, Typeahead,
                         ::testing::Values(TypeaheadCase{"AfterTheQuery", true},
                                           TypeaheadCase{"DuringTheOutput", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- jobs that do not own the terminal ----

struct JobCase {
    const char* name;
    JobPlace place;
    const char* argument;
    int status;
};
void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

class NotTheForegroundJob : public ::testing::TestWithParam<JobCase> {};

TEST_P(NotTheForegroundJob, LeavesTheModesAloneAsksNothingAndNeverStops) {
    const JobCase& c = GetParam();
    Launch launch{{c.argument}};
    launch.place = c.place;
    PtySession session(TerminalPlay{}, launch);
    ASSERT_EQ(session.startFailure(), "");
    session.answerPromptWith(kPromptKey);  // a wrong prompt fails the test, not the patience
    std::string modesDuringTheRun;
    session.waitFor([&] {
        if (modesDuringTheRun.empty()) modesDuringTheRun = session.modesChanged();
        return session.ended() || session.stoppedOnItsOwnBy() != 0;
    });
    EXPECT_EQ(session.stoppedOnItsOwnBy(), 0) << "stopped by " << ::strsignal(session.stoppedOnItsOwnBy());
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status " + std::to_string(c.status));
    EXPECT_EQ(modesDuringTheRun, "") << "the modes were changed during the run";
    expectNoSequences(session.screen());
    EXPECT_FALSE(session.screen().shows(kPromptText)) << "its input is no console: no prompt";
    if (c.status == 0) expectLinesPlacedBelowTheShell(session.screen());
    expectNothingLeft(session, after);
}

INSTANTIATE_TEST_SUITE_P(Pty, NotTheForegroundJob,
                         ::testing::Values(JobCase{"Background", JobPlace::background, "03-05-2024", 0},
                                           JobCase{"BackgroundError", JobPlace::background, "HELLO", 5},
                                           JobCase{"ForeignTerminal", JobPlace::noControllingTerminal, "03-05-2024", 0},
                                           JobCase{
                                               "ForeignTerminalError", JobPlace::noControllingTerminal, "HELLO", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- signals at moments spread over the run ----

enum class Moment { beforeOutput, duringQuery, duringOutput, atPrompt };

struct SignalCase {
    int signal;  // SIGTSTP stands for Ctrl-Z, later followed by SIGCONT
    Moment moment;
    bool slowCalls;
};
void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << ::strsignal(c.signal) << " at moment " << static_cast<int>(c.moment) << (c.slowCalls ? ", slowed" : "");
}

std::string signalCaseName(const ::testing::TestParamInfo<SignalCase>& info) {
    static const char* const moments[] = {"BeforeOutput", "DuringQuery", "DuringOutput", "AtPrompt"};
    const char* abbreviation = ::sigabbrev_np(info.param.signal);
    std::string name = abbreviation != nullptr ? abbreviation : "RT" + std::to_string(info.param.signal - SIGRTMIN);
    name += moments[static_cast<int>(info.param.moment)];
    return info.param.slowCalls ? name + "SlowCalls" : name;
}

// The endings that a right program may have. A signal during the output
// may come when the last line is out and the program is on its way out.
std::vector<std::string> endingsFor(const SignalCase& c) {
    const bool late = c.moment == Moment::duringOutput;
    const std::string normal = c.moment == Moment::atPrompt ? "exit status 5" : "exit status 0";
    const std::string bySignal = std::string("ended by signal ") + ::strsignal(c.signal);
    if (c.signal == SIGTSTP) return {normal};
    if (c.signal == SIGINT && c.moment == Moment::atPrompt) return {normal};  // a key
    // Ending at the prompt, the prompt's line is ended first.
    if (c.moment == Moment::atPrompt) return {bySignal};
    if (late) return {bySignal, normal};
    return {bySignal};
}

class SignalAtAMoment : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalAtAMoment, LeavesTheTerminalAsItWas) {
    const SignalCase& c = GetParam();
    if (c.slowCalls && !canSlowCalls()) GTEST_SKIP() << "no strace to slow the calls with";
    if (FASTIKAL_UNDER_EMULATOR && c.signal == SIGRTMAX) {
        GTEST_SKIP() << "qemu keeps the highest real-time signal for itself and never delivers it";
    }
    // Long enough that the signal comes while the answer is on its way.
    const int answerMs = c.moment == Moment::duringQuery ? 400 : 0;
    TerminalPlay play = answering(answerMs, answerMs);
    // Before the first line: the program waits for its answer until then,
    // held from the start, since it may ask before the session is set up.
    play.answersHeld = c.moment == Moment::beforeOutput;
    Launch launch{{c.moment == Moment::atPrompt ? "HELLO" : "03-05-2024"}};
    launch.slowCalls = c.slowCalls;
    PtySession session(play, launch);
    ASSERT_EQ(session.startFailure(), "");
    // At the prompt, the key waits until the signal is sent.
    if (c.moment != Moment::atPrompt) session.answerPromptWith(kPromptKey);

    bool reached = false;
    switch (c.moment) {
        case Moment::beforeOutput:
            reached = session.waitFor([&] { return session.programStarted(); });
            break;
        case Moment::duringQuery:
            reached = session.waitFor([&] { return session.ended() || session.screen().positionQueries() > 0; });
            break;
        case Moment::duringOutput:
            reached = session.waitFor([&] { return session.ended() || session.screen().shows("Hodie"); });
            break;
        case Moment::atPrompt:
            reached = session.waitFor([&] { return session.ended() || session.screen().shows(kPromptText); });
            break;
    }
    ASSERT_TRUE(reached) << "the moment never came; what arrived: " << visible(session.screen().transcript());
    // The program cannot end before the other moments: it waits for the
    // terminal there. Its output may all be out and the program gone in one
    // go, which leaves the same checks on a run without the signal.
    if (c.moment != Moment::duringOutput) {
        ASSERT_FALSE(session.ended()) << "ended before the moment: " << session.finish().ending.describe();
    }
    session.signal(c.signal);
    session.holdAnswers(false);
    // A key typed before the stop could end the prompt before the stop comes.
    if (c.moment == Moment::atPrompt && c.signal != SIGTSTP) session.answerPromptWith(kPromptKey);
    if (c.signal == SIGTSTP && !session.ended()) {
        // While it is stopped the shell has the terminal, as it was.
        const bool stoppedAndGivenBack = session.waitFor([&] {
            return session.ended() ||
                   (session.stopped() && session.modesChanged().empty() && session.screen().regionIsWholeScreen());
        });
        EXPECT_TRUE(stoppedAndGivenBack) << "stopped: " << session.stopped() << "; modes: " << session.modesChanged()
                                         << "; region whole: " << session.screen().regionIsWholeScreen();
        // The shell keeps the terminal a while: answers still on their way
        // arrive now, and must not reach it.
        session.waitFor([&] { return !session.answersPending(); });
        session.answerPromptWith(kPromptKey);
        // Under the tracer a stop is not told from a traced call, so SIGCONT
        // goes on until the run ends.
        auto next = std::chrono::steady_clock::now();
        session.waitFor([&] {
            if (std::chrono::steady_clock::now() >= next) {
                session.signal(SIGCONT);
                next += milliseconds(250);
            }
            return session.ended() || (!c.slowCalls && !session.stopped());
        });
    }
    const Aftermath after = session.finish();
    const std::vector<std::string> endings = endingsFor(c);
    EXPECT_NE(std::find(endings.begin(), endings.end(), after.ending.describe()), endings.end())
        << after.ending.describe();
    if (c.moment == Moment::atPrompt && after.ending.signal != 0) {
        const ScreenModel& screen = session.screen();
        EXPECT_EQ(screen.row(screen.cursor().row).find(kPromptText), std::string::npos)
            << "the shell's word would land on the prompt's line";
    }
    expectNothingLeft(session, after);
}

std::vector<SignalCase> allSignalCases() {
    std::vector<SignalCase> cases;
    for (bool slow : {false, true}) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
            for (Moment m : {Moment::beforeOutput, Moment::duringQuery, Moment::duringOutput, Moment::atPrompt}) {
                cases.push_back({signal, m, slow});
            }
        }
    }
    // Every other signal whose default ends the process, sent by kill at
    // the prompt (an alarm inherited from a wrapper comes the same way);
    // the faults among them too. Of the real-time signals, the first that
    // every C library leaves to programs (musl keeps one more than glibc)
    // and the last.
    for (int signal : {SIGUSR1,
                       SIGUSR2,
                       SIGALRM,
                       SIGVTALRM,
                       SIGPROF,
                       SIGXCPU,
                       SIGIO,
                       SIGPWR,
                       SIGSTKFLT,
                       SIGSEGV,
                       SIGBUS,
                       SIGABRT,
                       SIGILL,
                       SIGTRAP,
                       SIGSYS,
                       SIGRTMIN + 1,
                       SIGRTMAX}) {
        cases.push_back({signal, Moment::atPrompt, false});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pty, SignalAtAMoment, ::testing::ValuesIn(allSignalCases()), signalCaseName);

// ---- a stop that the program never sees ----

// SIGSTOP cannot be caught: while stopped, the shell puts its own modes
// back. Continued, the program takes the keyboard again, so a key without
// Enter ends the prompt.
TEST(PtyJobControl, StoppedBySigstopAtThePromptTakesTheKeyboardAgainWhenContinued) {
    PtySession session(TerminalPlay{}, Launch{{"HELLO"}});
    ASSERT_EQ(session.startFailure(), "");
    ASSERT_TRUE(reachedThePrompt(session));
    session.signal(SIGSTOP);
    ASSERT_TRUE(session.waitFor([&] { return session.ended() || session.stopped(); }));
    session.putModesBack();
    session.signal(SIGCONT);
    session.answerPromptWith(kPromptKey);
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 5");
    EXPECT_TRUE(session.screen().shows(kPromptText));
    expectNothingLeft(session, after);
}

// ---- keys of several bytes, and a lone Esc ----

struct KeyCase {
    const char* name;
    std::string key;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class PromptKey : public ::testing::TestWithParam<KeyCase> {};

// The prompt takes the whole key, and a lone Esc is a key once nothing
// follows it.
TEST_P(PromptKey, EndsThePromptAndNothingOfItReachesTheShell) {
    PtySession session(TerminalPlay{}, Launch{{"HELLO"}});
    ASSERT_EQ(session.startFailure(), "");
    ASSERT_TRUE(reachedThePrompt(session));
    // Past the prompt's short pause, which drops what is typed in it.
    const auto until = std::chrono::steady_clock::now() + milliseconds(400);
    session.waitFor([&] { return std::chrono::steady_clock::now() > until; });
    session.type(GetParam().key);
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 5");
    expectNothingLeft(session, after);
}

INSTANTIATE_TEST_SUITE_P(Pty, PromptKey,
                         ::testing::Values(KeyCase{"LoneEscape", "\x1b"}, KeyCase{"EAcuteInUtf8", "\xc3\xa9"},
                                           KeyCase{"EuroSignInUtf8", "\xe2\x82\xac"}, KeyCase{"F1", "\x1bOP"},
                                           KeyCase{"F5", "\x1b[15~"}, KeyCase{"AltX", "\x1bx"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- several runs on one terminal ----

// Background jobs of a script stay in the terminal's foreground group: six
// runs at once, of which one at a time may own the terminal.
TEST(PtySeveralRuns, SixAtOnceLeaveTheTerminalAsItWas) {
    Launch launch{{}};
    launch.runner = {"/bin/sh", "-c", R"(for i in 1 2 3 4 5 6; do "$0" 03-05-2024 & done; wait)"};
    PtySession session(TerminalPlay{}, launch);
    ASSERT_EQ(session.startFailure(), "");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    EXPECT_LE(session.screen().positionQueries(), 6);
    expectNothingLeft(session, after);
}

// ---- a geometry that cannot be trusted ----

struct GeometryCase {
    const char* name;
    std::pair<int, int> reported;  // columns, rows
    screen_model::ScreenPosition shellCursor;
};
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class UntrustedGeometry : public ::testing::TestWithParam<GeometryCase> {};

// No size, or a cursor outside the size: plain lines from where the cursor
// stands, no region, no move.
TEST_P(UntrustedGeometry, GivesPlainLinesFromTheCursor) {
    const GeometryCase& c = GetParam();
    TerminalPlay play;
    play.reportedSize = c.reported;
    play.shellCursor = c.shellCursor;
    if (c.shellCursor.column > 1)
        play.cursorRowText = std::string(static_cast<std::size_t>(c.shellCursor.column - 1), 'u');
    PtySession session(play, Launch{{"03-05-2024"}});
    ASSERT_EQ(session.startFailure(), "");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    const ScreenModel& screen = session.screen();
    EXPECT_EQ(screen.regionSettings(), 0);
    EXPECT_EQ(screen.cursorMoves(), 0);
    EXPECT_EQ(screen.row(c.shellCursor.row).substr(0, play.cursorRowText.size()), play.cursorRowText)
        << "the user's own text was written over";
    EXPECT_TRUE(screen.shows("Anno Domini 2024)")) << "the last line is out";
    expectNothingLeft(session, after);
}

INSTANTIATE_TEST_SUITE_P(Pty, UntrustedGeometry,
                         ::testing::Values(GeometryCase{"NoSize", {0, 0}, {5, 1}},
                                           GeometryCase{"CursorBelowTheRows", {80, 3}, {5, 1}},
                                           GeometryCase{"CursorRightOfTheColumns", {40, 24}, {5, 63}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- no descriptor to wait with ----

// Without a descriptor the program cannot wait for an answer: it asks
// nothing, so nothing is left on the shell's line. A static program starts
// with the limit of none; one that is not gets it once the loader has
// opened what it needs.
TEST(PtyLimits, NoDescriptorsMeansNoQuestionAndPlainLines) {
#if defined(FASTIKAL_TESTED_PROGRAM_IS_STATIC)
    Launch launch{{"03-05-2024"}};
    launch.noDescriptors = true;
#elif defined(FASTIKAL_NO_DESCRIPTORS)
    Launch launch{{"03-05-2024"}, "xterm", {{"LD_PRELOAD", FASTIKAL_NO_DESCRIPTORS}}};
#else
    GTEST_SKIP() << "the program runs under an emulator or the sanitizers here, which need descriptors of their own;"
                    " make musl runs it against the shipped program";
    Launch launch{{"03-05-2024"}};
#endif
    PtySession session(TerminalPlay{}, launch);
    ASSERT_EQ(session.startFailure(), "");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    expectNoSequences(session.screen());
    expectNothingLeft(session, after);
}

// ---- keyboard requests typed ahead ----

// A second pseudo-terminal, which nobody plays: a device to write to.
class SecondTerminal {
public:
    SecondTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) path_ = ::ptsname(master_);
        if (!path_.empty()) slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ >= 0) ::fcntl(master_, F_SETFL, O_NONBLOCK);
        struct termios raw {};
        if (slave_ >= 0 && ::tcgetattr(slave_, &raw) == 0) {
            ::cfmakeraw(&raw);  // the bytes arrive as they were written
            ::tcsetattr(slave_, TCSANOW, &raw);
        }
    }
    ~SecondTerminal() {
        for (int fd : {master_, slave_}) {
            if (fd >= 0) ::close(fd);
        }
    }
    SecondTerminal(const SecondTerminal&) = delete;
    SecondTerminal& operator=(const SecondTerminal&) = delete;

    bool ready() const { return slave_ >= 0; }
    const std::string& path() const { return path_; }
    // Its output stops, as Ctrl-S or an offline printer stops it.
    void suspendOutput() const { ::tcflow(slave_, TCOOFF); }
    void resumeOutput() const { ::tcflow(slave_, TCOON); }
    // What reached it so far.
    std::string received() {
        char buffer[4096];
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) {
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return received_;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string received_;
};

struct RequestCase {
    const char* name;
    const char* term;
    std::string keys;  // typed before the program starts
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class RequestTypedAhead : public ::testing::TestWithParam<RequestCase> {};

// A run is over in a moment, so a request can only be typed ahead: Ctrl-P
// then echoes every line to the printer, Ctrl-S pauses before the first
// line until a key; nothing of them reaches the shell.
TEST_P(RequestTypedAhead, IsTheRunsAndTakenAtTheFirstStatement) {
    const RequestCase& c = GetParam();
    SecondTerminal printer;
    ASSERT_TRUE(printer.ready());
    TerminalPlay play;
    play.flowControl = false;  // Ctrl-S reaches the program, as after `stty -ixon`
    play.typedAhead = c.keys;
    const bool pause = c.keys == "\x13";
    PtySession session(play, Launch{{"03-05-2024"}, c.term, {{"FASTIKAL_PRINTER", printer.path()}}});
    ASSERT_EQ(session.startFailure(), "");
    if (pause) {
        const auto until = std::chrono::steady_clock::now() + milliseconds(400);
        session.waitFor([&] { return session.ended() || std::chrono::steady_clock::now() > until; });
        EXPECT_FALSE(session.screen().shows("Hodie")) << "not paused";
        session.type("q");
    }
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    EXPECT_TRUE(session.screen().shows(kLine3));
    if (!pause) {
        EXPECT_EQ(printer.received(), kThreeLines) << "the echo holds every line";
    }
    expectNothingLeft(session, after);
}

INSTANTIATE_TEST_SUITE_P(Pty, RequestTypedAhead,
                         ::testing::Values(RequestCase{"CtrlPAsked", "xterm", "\x10"},
                                           RequestCase{"CtrlPDumb", "dumb", "\x10"},
                                           RequestCase{"CtrlSAsked", "xterm", "\x13"},
                                           RequestCase{"CtrlSDumb", "dumb", "\x13"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- another terminal ----

// The output goes to another terminal: nobody there can answer the prompt,
// so the report is all, and the run ends at once with the error's status.
TEST(PtyOtherTerminal, OutputOnAnotherTerminalEndsWithoutAPrompt) {
    SecondTerminal other;
    ASSERT_TRUE(other.ready());
    Launch launch{{"HELLO"}};
    launch.runner = {"/bin/sh", "-c", R"("$0" "$1" > "$2")"};
    launch.arguments.push_back(other.path());
    PtySession session(TerminalPlay{}, launch);
    ASSERT_EQ(session.startFailure(), "");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 5");
    EXPECT_NE(other.received().find("Illegal function call"), std::string::npos) << visible(other.received());
    EXPECT_EQ(other.received().find(kPromptText), std::string::npos);
    expectNothingLeft(session, after);
}

// Ctrl-P typed ahead while the output goes to a file: nothing is echoed,
// so no printer is opened, and a missing one fails nothing.
TEST(PtyOtherTerminal, CtrlPWithOutputInAFileOpensNoPrinter) {
    char dir[] = "/tmp/fastikal-ctrl-p-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string out = std::string(dir) + "/out";
    TerminalPlay play;
    play.typedAhead = "\x10";
    Launch launch{{"03-05-2024"}, "xterm", {{"FASTIKAL_PRINTER", std::string(dir) + "/no-such-folder/printer"}}};
    launch.runner = {"/bin/sh", "-c", R"("$0" "$1" > "$2")"};
    launch.arguments.push_back(out);
    PtySession session(play, launch);
    ASSERT_EQ(session.startFailure(), "");
    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 0");
    std::string written;
    if (const int fd = ::open(out.c_str(), O_RDONLY); fd >= 0) {
        char buffer[4096];
        for (ssize_t n = 0; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            written.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    }
    EXPECT_EQ(written, kThreeLines);
    expectNothingLeft(session, after);
    ::unlink(out.c_str());
    ::rmdir(dir);
}

// The printer's output is stopped, so its write waits: Ctrl-C ends it,
// with *Break* (and the prompt after a break) and the terminal put back.
TEST(PtyOtherTerminal, CtrlCEndsAWriteToAPrinterThatTakesNothing) {
    SecondTerminal printer;
    ASSERT_TRUE(printer.ready());
    printer.suspendOutput();
    TerminalPlay play;
    play.typedAhead = "\x10";
    PtySession session(play, Launch{{"03-05-2024"}, "xterm", {{"FASTIKAL_PRINTER", printer.path()}}});
    ASSERT_EQ(session.startFailure(), "");
    ASSERT_TRUE(session.waitFor([&] { return session.ended() || session.screen().shows(kLine1); }));
    ASSERT_FALSE(session.ended()) << "the printer took the line: " << session.finish().ending.describe();
    session.signal(SIGINT);
    session.answerPromptWith(kPromptKey);
    const Aftermath after = session.finish();
    printer.resumeOutput();
    EXPECT_EQ(after.ending.describe(), std::string("ended by signal ") + ::strsignal(SIGINT));
    EXPECT_TRUE(session.screen().shows("*Break*"));
    expectNothingLeft(session, after);
}

// ---- Ctrl-Z, then `bg` ----

// Stopped at the prompt and continued without the terminal, the program is
// a background job: its input is no console, so the prompt waits no more;
// it changes no mode, asks nothing, sets no region and never stops itself
// by reading or setting the terminal.
TEST(PtyJobControl, StoppedAtThePromptThenContinuedInTheBackgroundEndsWithoutTheTerminal) {
    Launch launch{{"HELLO"}};
    launch.shellTakesTerminalOnStop = true;
    PtySession session(TerminalPlay{}, launch);
    ASSERT_EQ(session.startFailure(), "");
    ASSERT_TRUE(session.waitFor([&] { return session.ended() || session.screen().shows(kPromptText); }));
    ASSERT_FALSE(session.ended()) << session.finish().ending.describe();
    session.signal(SIGTSTP);
    ASSERT_TRUE(session.waitFor([&] { return session.ended() || session.stopped(); }));
    session.catchUp();
    const int queriesBefore = session.screen().positionQueries() + session.screen().attributeQueries();
    const int narrowingsBefore = session.screen().regionNarrowings();
    std::string modesInTheBackground;
    session.signal(SIGCONT);
    session.waitFor([&] {
        if (modesInTheBackground.empty()) modesInTheBackground = session.modesChanged();
        return session.ended() || session.stoppedOnItsOwnBy() != 0;
    });
    EXPECT_EQ(session.stoppedOnItsOwnBy(), 0) << "stopped by " << ::strsignal(session.stoppedOnItsOwnBy());
    EXPECT_EQ(modesInTheBackground, "") << "the modes were changed in the background";
    EXPECT_EQ(session.screen().positionQueries() + session.screen().attributeQueries(), queriesBefore)
        << "asked the terminal from the background";
    EXPECT_EQ(session.screen().regionNarrowings(), narrowingsBefore) << "set a region from the background";

    const Aftermath after = session.finish();
    EXPECT_EQ(after.ending.describe(), "exit status 5");
    expectNothingLeft(session, after);
}

}  // namespace
