// The POSIX layer's signals: each caught, held back and put back, in a
// child process of its own, since they change its signal handling for good.
#include <gtest/gtest.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <vector>

#include "child_process.h"
#include "posix/posix_os.h"

namespace {

// As a fresh process has it: the default handling (make starts its
// commands with the two real-time signals that glibc keeps ignored, which
// a run would rightly leave ignored). Straight to the system, since the C
// library refuses the signals it keeps.
void takeTheDefault(int signo) {
#if defined(__linux__)
    struct {
        alignas(16) unsigned char bytes[64];
    } standard{};
    ::syscall(SYS_rt_sigaction, signo, &standard, nullptr, sizeof(std::uint64_t));
#else
    ::signal(signo, SIG_DFL);
#endif
}

// Every signal whose default ends the process, the real-time ones that
// the C library keeps for itself included (anyone may send them, and `kill
// -l` names the first one free RTMIN), reaches the handler, at once or
// where the run waits next; once the handling is put back, one that was
// held back meanwhile still ends the process by that signal, not by a
// normal exit.
TEST(PosixSignals, EveryOtherEndingIsCaughtAndEndsByItselfOnceAllIsBack) {
    std::vector<int> signals = {SIGUSR1, SIGALRM, SIGABRT, SIGRTMIN, SIGRTMIN + 1};
#if defined(__linux__)
    for (int s = 32; s < SIGRTMIN; ++s) signals.push_back(s);
#endif
    for (int signo : signals) {
        const ChildEnd caught = inChild([signo](PosixOperatingSystem& os) {
            takeTheDefault(signo);
            if (!os.catchSignal(SignalKind::otherEnding, countIt)) return 2;
            ::kill(::getpid(), signo);
            // Where the run would wait next.
            PosixOperatingSystem::takeParkedSignals();
            return handled.load() == 1 ? 0 : 3;
        });
        EXPECT_EQ(caught.status, 0) << "signal " << signo << " ended it by " << caught.signal;

        const ChildEnd held = inChild([signo](PosixOperatingSystem& os) {
            takeTheDefault(signo);
            if (!os.catchSignal(SignalKind::otherEnding, countIt)) return 2;
            os.holdSignals();
            ::kill(::getpid(), signo);
            os.restoreSignals();
            os.releaseSignals();
            return 0;
        });
        EXPECT_EQ(held.signal, signo) << "it ended with status " << held.status;
    }
}

}  // namespace
