// Many runs of the built program on the played terminal, each with a random
// signal at a random moment, a random answer delay and, now and then, slowed
// calls. Every run must leave the terminal as the shell left it, with no
// answer bytes for the shell.
//
//   fastikal_pty_stress [--runs N] [--seed S] [--jobs J] [--signals INT,TERM,HUP,QUIT,TSTP]
//
// Prints each failing run with what it left wrong (enough to repeat it with
// the same seed), then "N passed, N failed"; exits 1 when any run failed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pty_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
constexpr char kPromptKey = 'x';

struct Plan {
    int signal;
    int momentMs;  // after the program started
    std::optional<int> answerMs;
    const char* argument;
    bool slowCalls;
    std::string describe() const {
        const char* abbreviation = ::sigabbrev_np(signal);
        return (abbreviation != nullptr ? std::string(abbreviation) : "RT" + std::to_string(signal - SIGRTMIN)) +
               " at " + std::to_string(momentMs) + " ms, answers " +
               (answerMs ? "after " + std::to_string(*answerMs) + " ms" : std::string("never")) + ", " + argument +
               (slowCalls ? ", slowed" : "");
    }
};

Plan planFor(unsigned seed, bool canSlow, const std::vector<int>& signals) {
    std::mt19937 random(seed);
    static const std::optional<int> answers[] = {0, 30, 150, 400, 900, std::nullopt};
    Plan p{};
    p.signal = signals[random() % signals.size()];
    p.answerMs = answers[random() % std::size(answers)];
    p.argument = random() % 2 == 0 ? "03-05-2024" : "HELLO";
    p.slowCalls = canSlow && random() % 4 == 0;
    p.momentMs = static_cast<int>(random() % 1500);
    return p;
}

// Each way the run may end: normally, with the error's status, or by the
// signal when the program cannot go on after it.
bool endingAllowed(const Plan& p, const Ending& e) {
    const int normal = std::strcmp(p.argument, "HELLO") == 0 ? 5 : 0;
    if (e.signal == 0) return e.status == normal;
    return p.signal != SIGTSTP && e.signal == p.signal;
}

// One run; returns what it left wrong, empty when nothing.
std::vector<std::string> runOnce(const Plan& p) {
    TerminalPlay play;
    play.positionAnswerMs = play.attributesAnswerMs = p.answerMs;
    Launch launch{{p.argument}};
    launch.slowCalls = p.slowCalls;
    PtySession session(play, launch);
    if (!session.startFailure().empty()) return {session.startFailure()};
    session.answerPromptWith(kPromptKey);
    session.waitFor([&] { return session.programStarted(); });
    const auto moment = Clock::now() + milliseconds(p.momentMs);
    session.waitFor([&] { return session.ended() || Clock::now() >= moment; });
    if (!session.ended()) {
        session.signal(p.signal);
        if (p.signal == SIGTSTP) {
            session.waitFor([&] { return session.ended() || session.stopped(); });
            session.waitFor([&] { return session.ended() || !session.answersPending(); });
            auto next = Clock::now();
            session.waitFor([&] {
                if (Clock::now() >= next) {
                    session.signal(SIGCONT);
                    next += milliseconds(250);
                }
                return session.ended();
            });
        }
    }
    const Aftermath after = session.finish();
    std::vector<std::string> faults = faultsLeft(session, after, kPromptKey);
    if (!endingAllowed(p, after.ending)) faults.push_back("it ended with " + after.ending.describe());
    if (!faults.empty()) faults.push_back("what arrived: " + visible(session.screen().transcript()));
    return faults;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 1000;
    unsigned seed = 1;
    int jobs = 4;
    // The keyboard's signals and Ctrl-Z, and others whose default ends a
    // process that a user or a wrapper sends, a fault among them, a closed
    // pipe's and the first real-time one as `kill -l` names it (musl keeps
    // it for itself). (SEGV and BUS sent once the run has put its handlers
    // back go to the sanitizers' own, which report them as crashes of their
    // own making.)
    std::vector<int> signals = {
        SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGUSR1, SIGALRM, SIGPROF, SIGXCPU, SIGABRT, SIGPIPE, SIGRTMIN};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--signals") {
            signals.clear();
            std::string names = argv[i + 1];
            for (std::size_t at = 0; at <= names.size();) {
                const std::size_t comma = std::min(names.find(',', at), names.size());
                const std::string name = names.substr(at, comma - at);
                for (int s = 1; s < NSIG; ++s) {
                    const char* abbreviation = ::sigabbrev_np(s);
                    if (abbreviation != nullptr && name == abbreviation) signals.push_back(s);
                }
                at = comma + 1;
            }
            if (signals.empty()) {
                std::fprintf(stderr, "no signal named in %s\n", argv[i + 1]);
                return 2;
            }
            continue;
        }
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (option == "--runs") runs = static_cast<int>(value);
        if (option == "--seed") seed = static_cast<unsigned>(value);
        if (option == "--jobs") jobs = std::max(1, static_cast<int>(value));
    }
    const bool canSlow = canSlowCalls();
    // Each worker takes every jobs-th run and writes one byte per run to
    // the pipe: 'p' passed, 'f' failed (with its faults on standard output).
    int results[2];
    if (::pipe(results) != 0) return 2;
    std::vector<pid_t> workers;
    for (int w = 0; w < jobs; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(results[0]);
            for (int r = w; r < runs; r += jobs) {
                const Plan plan = planFor(seed + static_cast<unsigned>(r), canSlow, signals);
                const std::vector<std::string> faults = runOnce(plan);
                if (!faults.empty()) {
                    std::string report = "run " + std::to_string(r) + " (" + plan.describe() + "):\n";
                    for (const std::string& f : faults) report += "  " + f + "\n";
                    std::fputs(report.c_str(), stdout);
                    std::fflush(stdout);
                }
                const char mark = faults.empty() ? 'p' : 'f';
                if (::write(results[1], &mark, 1) != 1) ::_exit(3);
            }
            ::_exit(0);
        }
        workers.push_back(pid);
    }
    ::close(results[1]);
    int passed = 0;
    int failed = 0;
    char mark = 0;
    while (::read(results[0], &mark, 1) == 1) ++(mark == 'p' ? passed : failed);
    for (pid_t pid : workers) ::waitpid(pid, nullptr, 0);
    const int missing = runs - passed - failed;
    std::printf("%d passed, %d failed\n", passed, failed + missing);
    return failed + missing == 0 ? 0 : 1;
}
