// The POSIX layer's signal and write services, each in a child process of
// its own, since they change the process's signal handling for good.
#include <fcntl.h>
#include <gtest/gtest.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "posix/posix_os.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

struct ChildEnd {
    bool ended = false;
    int status = -1;  // the exit status, or -1 when a signal ended it
    int signal = 0;
};

// Runs `body` in a child, which exits with its result; kills the child
// once the patience runs out.
ChildEnd inChild(const std::function<int(PosixOperatingSystem&)>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        PosixOperatingSystem os(0, nullptr, environ);
        os.terminate(body(os));
    }
    ChildEnd end;
    if (pid < 0) return end;
    const auto deadline = Clock::now() + kPatience;
    int raw = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &raw, WNOHANG);
        if (done == pid) break;
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    end.ended = true;
    end.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    end.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return end;
}

// A process that sends SIGINT to the pid written into its pipe, every
// `everyUs`, until that process is gone; killed when this goes.
class InterruptSender {
public:
    explicit InterruptSender(int everyUs) {
        if (::pipe(pipe_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pipe_[1]);
            pid_t target = 0;
            if (::read(pipe_[0], &target, sizeof target) != sizeof target) ::_exit(1);
            while (::kill(target, SIGINT) == 0) ::usleep(static_cast<useconds_t>(everyUs));
            ::_exit(0);
        }
        ::close(pipe_[0]);
    }
    ~InterruptSender() {
        ::close(pipe_[1]);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    InterruptSender(const InterruptSender&) = delete;
    InterruptSender& operator=(const InterruptSender&) = delete;
    bool ready() const { return pid_ > 0; }
    // From the child that is to get the signals.
    bool start() const {
        const pid_t self = ::getpid();
        return ::write(pipe_[1], &self, sizeof self) == sizeof self;
    }

private:
    int pipe_[2] = {-1, -1};
    pid_t pid_ = -1;
};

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

std::atomic<int> handled{0};
void countIt(const SignalEvent&) { handled.fetch_add(1); }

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
            os.restoreSignal(SignalKind::otherEnding);
            os.releaseSignals();
            return 0;
        });
        EXPECT_EQ(held.signal, signo) << "it ended with status " << held.status;
    }
}

// A terminal of our own whose output is stopped, as Ctrl-S or a printer
// that takes nothing stops it: a write to it waits for room.
struct StoppedTerminal {
    int master = -1;
    int slave = -1;
    std::string path;
    StoppedTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        path = ::ptsname(master);
        slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (slave >= 0) ::tcflow(slave, TCOOFF);
    }
    ~StoppedTerminal() {
        for (int fd : {slave, master}) {
            if (fd >= 0) ::close(fd);
        }
    }
    StoppedTerminal(const StoppedTerminal&) = delete;
    StoppedTerminal& operator=(const StoppedTerminal&) = delete;
};

// Ctrl-C ends a write that waits whenever it came: long before the write
// began, or at any moment during it (the sender keeps sending until the
// write gives up). Without that the child waits for ever.
TEST(PosixWrites, CtrlCAtAnyMomentEndsAWriteThatWaits) {
    struct Case {
        const char* name;
        bool printer;         // opened as the printer, otherwise a descriptor of ours
        bool interruptFirst;  // Ctrl-C before the write begins
    };
    for (const Case c : {Case{"printer, Ctrl-C first", true, true},
                         Case{"printer, Ctrl-C meanwhile", true, false},
                         Case{"terminal, Ctrl-C first", false, true},
                         Case{"terminal, Ctrl-C meanwhile", false, false}}) {
        StoppedTerminal terminal;
        ASSERT_GE(terminal.slave, 0);
        InterruptSender sender(20000);
        ASSERT_TRUE(sender.ready());
        const ChildEnd end = inChild([&](PosixOperatingSystem& os) {
            if (!os.catchSignal(SignalKind::interrupt, countIt)) return 2;
            if (c.interruptFirst) {
                ::raise(SIGINT);
                if (handled.load() != 1) return 3;
            }
            const int fd = c.printer ? os.openForAppend(terminal.path.c_str(), false) : terminal.slave;
            if (fd < 0) return 4;
            if (!c.interruptFirst && !sender.start()) return 5;
            // More than the terminal holds, so the write must wait.
            static std::uint8_t bytes[1 << 16];
            const int code = os.writeAll(fd, bytes, sizeof bytes);
            return code != 0 && os.kindOfFailure(code) == WriteFailure::interrupted ? 0 : 6;
        });
        EXPECT_TRUE(end.ended) << c.name << ": the write still waits";
        EXPECT_EQ(end.status, 0) << c.name;
    }
}

long long nowMs() {
    struct timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
std::atomic<long long> lastSignalMs{0};
void noteTime(const SignalEvent&) { lastSignalMs.store(nowMs()); }

// A handled signal during a pause does not cut it short: the pause before
// the prompt exists so that keys typed just before it are dropped. The
// child pauses until a signal came inside one pause (the sender keeps
// sending), and that pause must have lasted its full length.
TEST(PosixPause, ASignalDoesNotCutItShort) {
    constexpr int kPauseMs = 200;
    InterruptSender sender(15000);
    ASSERT_TRUE(sender.ready());
    const ChildEnd end = inChild([&](PosixOperatingSystem& os) {
        if (!os.catchSignal(SignalKind::interrupt, noteTime) || !sender.start()) return 2;
        for (;;) {
            const long long start = nowMs();
            os.sleepMilliseconds(kPauseMs);
            const long long end = nowMs();
            const long long signalled = lastSignalMs.load();
            if (signalled > start && signalled < end) return end - start >= kPauseMs ? 0 : 4;
        }
    });
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.status, 0) << "4: the pause was cut short";
}

}  // namespace
