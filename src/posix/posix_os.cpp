#include "posix/posix_os.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "os/host.h"
#include "posix/retried.h"

namespace {

// The platform's number for each kind; otherEnding stands for a list.
constexpr int kSignalNumbers[kSignalKinds] = {
    SIGINT, SIGFPE, SIGXFSZ, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP, 0, SIGCONT};
constexpr int kOtherEnding = static_cast<int>(SignalKind::otherEnding);

// The faults: a real one comes from the instruction that made it.
constexpr int kFaults[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGSEGV, SIGSYS};
// The rest of the signals whose default action ends the process, and
// every real-time signal after them.
constexpr int kOtherEndings[] = {
    SIGUSR1,
    SIGUSR2,
    SIGALRM,
    SIGVTALRM,
    SIGPROF,
    SIGXCPU,
    SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// Calls f(signo) for each signal of the kind.
template <typename Each>
void forEachSignal(int kind, Each f) {
    if (kind != kOtherEnding) {
        f(kSignalNumbers[kind]);
        return;
    }
    for (int signo : kFaults) f(signo);
    for (int signo : kOtherEndings) f(signo);
    for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) f(signo);
}

int kindOfSignal(int signo) {
    for (int k = 0; k < kSignalKinds; ++k) {
        if (kSignalNumbers[k] == signo) return k;
    }
    return kOtherEnding;
}

// What a caught signal goes to, and what each signal did before. Signals
// are process-wide, so this is too; the handler reads only the atomics.
std::atomic<SignalHandler> handlers[kSignalKinds];
struct sigaction previous[NSIG];
std::atomic<bool> caught[NSIG];
std::atomic<bool> kindCaught[kSignalKinds];
std::atomic<int> lastOtherEnding{SIGTERM};  // the one endBySignal(otherEnding) ends by
static_assert(std::atomic<SignalHandler>::is_always_lock_free);

// Held back while the terminal's state changes: every signal but the
// traps, which become run-time errors and cannot wait, and those whose
// default neither ends nor stops the process by our doing (a job's stop
// for terminal input or output must still stop it). A fault sent by kill
// waits too; a real one that comes meanwhile ends the process at once, as
// the system makes it. Made once, at the first signal caught (no guarded
// static: start-up stays lean).
sigset_t heldSet;
bool heldMade = false;
const sigset_t& heldSignals() {
    if (!heldMade) {
        sigfillset(&heldSet);
        for (int signo : {SIGFPE, SIGXFSZ, SIGCHLD, SIGWINCH, SIGURG, SIGTTIN, SIGTTOU, SIGKILL, SIGSTOP}) {
            sigdelset(&heldSet, signo);
        }
        heldMade = true;
    }
    return heldSet;
}
std::atomic<int> holdDepth{0};
sigset_t maskBeforeHold;

ArithmeticFault faultOf(const siginfo_t* info) {
    if (info == nullptr || info->si_code <= 0) return ArithmeticFault::sent;  // kill, sigqueue, raise
    switch (info->si_code) {
        case FPE_INTDIV:
            return ArithmeticFault::integerDivide;
        case FPE_INTOVF:
            return ArithmeticFault::integerOverflow;
        case FPE_FLTDIV:
            return ArithmeticFault::floatDivide;
        case FPE_FLTOVF:
            return ArithmeticFault::floatOverflow;
        case FPE_FLTINV:
            return ArithmeticFault::floatInvalid;
        default:
            return ArithmeticFault::other;
    }
}

// A write that Ctrl-C interrupts while it waits gives up; from then on a
// write waits at most this long for room, so that the break, the report
// and the put-back cannot hang on a device that takes nothing.
constexpr int kWaitAfterBreakMs = 1000;
std::atomic<bool> writing{false};
std::atomic<bool> writeInterrupted{false};
std::atomic<bool> hurried{false};

void dispatch(int signo, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const int k = kindOfSignal(signo);
    const SignalHandler handler = handlers[k].load();
    if (handler != nullptr) {
        SignalEvent event{static_cast<SignalKind>(k), ArithmeticFault::other, nullptr};
        if (signo == SIGFPE) {
            event.fault = faultOf(info);
            if (event.fault != ArithmeticFault::sent) {
                event.address = info->si_addr;
                // The trap becomes a run-time error and never comes back here:
                // what follows runs with the mask of the code that trapped.
                ::sigprocmask(SIG_SETMASK, &static_cast<ucontext_t*>(context)->uc_sigmask, nullptr);
            }
        }
        if (k == kOtherEnding) lastOtherEnding.store(signo);
        if (signo == SIGINT && writing.load()) writeInterrupted.store(true);
        handler(event);
    }
    errno = savedErrno;
}

// Waits until the descriptor takes bytes again; false when a break came
// first.
bool waitForRoom(int fd, int timeoutMs) {
    struct pollfd p {
        fd, POLLOUT, 0
    };
    for (;;) {
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready > 0) return true;
        if (ready == 0 || writeInterrupted.load()) return false;
        if (errno != EINTR) return true;  // the write itself says what is wrong
    }
}

int writeSome(int fd, const std::uint8_t* bytes, std::size_t count) {
    for (;;) {
        if (writeInterrupted.exchange(false) || (hurried.load() && !waitForRoom(fd, kWaitAfterBreakMs))) {
            hurried.store(true);
            return -EINTR;
        }
        const ssize_t n = ::write(fd, bytes, count);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -errno;
        if (!waitForRoom(fd, -1)) writeInterrupted.store(true);
    }
}

}  // namespace

PosixOperatingSystem::PosixOperatingSystem(int argc, char** argv, char** envp) : environment_(envp) {
    const std::size_t capacity = commandLine_.size() - 1;  // room for the carriage return
    std::size_t n = 0;
    for (int i = 1; i < argc && n < capacity; ++i) {
        commandLine_[n++] = ' ';
        for (const char* p = argv[i]; *p != '\0' && n < capacity; ++p) {
            commandLine_[n++] = static_cast<std::uint8_t>(*p);
        }
    }
    commandLine_[n] = '\r';
}

SystemVersion PosixOperatingSystem::version() { return {2, 10}; }

std::size_t PosixOperatingSystem::dataAreaBytes() { return kDataAreaBytes; }

const CommandLineArea& PosixOperatingSystem::commandLineArea() { return commandLine_; }

// A 32-bit time_t ends on 19 January 2038; 32-bit glibc builds ask for the
// 64-bit one.
static_assert(sizeof(std::time_t) >= 8, "the clock needs a 64-bit time_t");

namespace {

// A clock that fails reads as the first day that the old system's clock knew.
constexpr SystemDate kFailedClock{1980, 1, 1};

}  // namespace

SystemDate localDateAt(std::time_t instant) {
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr) return kFailedClock;
    // The system's year counts from 1900, so it reaches 1900 years beyond
    // ours; a year that does not fit, or lies before year 0 (four digits
    // have no room for a sign), is no date we can give.
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    if (year < 0 || year > std::numeric_limits<int>::max()) return kFailedClock;
    return {static_cast<int>(year), local.tm_mon + 1, local.tm_mday};
}

SystemDate PosixOperatingSystem::today() {
    const std::time_t now = std::time(nullptr);
    return now == static_cast<std::time_t>(-1) ? kFailedClock : localDateAt(now);
}

int PosixOperatingSystem::writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    // A printer whose reader went away fails the write instead of ending us.
    const bool holdPipe = fd == printerFd_;
    sigset_t pipe;
    sigset_t before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (holdPipe) ::sigprocmask(SIG_BLOCK, &pipe, &before);
    int failure = 0;
    writeInterrupted.store(false);
    writing.store(true);
    while (count > 0) {
        const int n = writeSome(fd, bytes, count);
        if (n <= 0) {
            failure = n < 0 ? -n : ENOSPC;
            break;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    writing.store(false);
    if (holdPipe) {
        sigset_t pending;
        int signo = 0;
        if (failure == EPIPE && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            ::sigwait(&pipe, &signo);
        }
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    return failure;
}

WriteFailure PosixOperatingSystem::kindOfFailure(int code) { return writeFailureOfErrno(code); }

std::string_view PosixOperatingSystem::failureReason(int code) { return std::strerror(code); }

const char* PosixOperatingSystem::environmentValue(std::string_view name) {
    if (environment_ == nullptr) return nullptr;
    for (char** entry = environment_; *entry != nullptr; ++entry) {
        const char* e = *entry;
        // The first byte rules out nearly every entry without a call.
        if (name.empty() || e[0] != name[0]) continue;
        if (std::strncmp(e, name.data(), name.size()) == 0 && e[name.size()] == '=') return e + name.size() + 1;
    }
    return nullptr;
}

long long PosixOperatingSystem::milliseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void PosixOperatingSystem::sleepMilliseconds(int ms) {
    struct timespec pause {
        ms / 1000, (ms % 1000) * 1000000L
    };
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

int PosixOperatingSystem::openForAppend(const char* path, bool mayCreate) {
    // Non-blocking for the open alone: a FIFO without a reader fails at once.
    const int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (mayCreate ? O_CREAT : 0);
    const int opened = retried([&] { return ::open(path, flags, 0666); });
    if (opened < 0) return -errno;
    // Never one of the standard descriptors, even when one of them is closed.
    int fd = opened;
    if (opened <= 2) {
        fd = retried([&] { return ::fcntl(opened, F_DUPFD_CLOEXEC, 3); });
        const int err = errno;
        ::close(opened);
        if (fd < 0) return -err;
    }
    const int status = retried([&] { return ::fcntl(fd, F_GETFL); });
    if (status < 0 || retried([&] { return ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK); }) < 0) {
        const int err = errno;
        ::close(fd);
        return -err;
    }
    printerFd_ = fd;
    return fd;
}

void PosixOperatingSystem::closeFile(int fd) {
    if (fd == printerFd_) printerFd_ = -1;
    ::close(fd);
}

bool PosixOperatingSystem::catchSignal(SignalKind kind, SignalHandler handler) {
    const int k = static_cast<int>(kind);
    const bool isTrap = kind == SignalKind::arithmetic || kind == SignalKind::fileSizeLimit;
    struct sigaction action {};
    action.sa_sigaction = dispatch;
    // Ctrl-C must end a write that waits; every other call here retries.
    action.sa_flags = SA_SIGINFO | (kind == SignalKind::interrupt ? 0 : SA_RESTART);
    action.sa_mask = heldSignals();
    handlers[k].store(handler);
    // A shell that starts us with a signal ignored means it: it never gets
    // a handler even for a moment. A single signal is asked first; a list
    // is installed with the signals held, one call a signal, and one found
    // ignored gets its ignoring back at once, which drops any that came
    // meanwhile. A trap is taken over whatever it was.
    const bool list = k == kOtherEnding;
    sigset_t mask;
    if (list) ::sigprocmask(SIG_BLOCK, &heldSignals(), &mask);
    bool any = false;
    forEachSignal(k, [&](int signo) {
        struct sigaction before {};
        if (!isTrap && !list) {
            if (::sigaction(signo, nullptr, &before) != 0) return;
            if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) return;
        }
        if (::sigaction(signo, &action, isTrap || list ? &before : nullptr) != 0) return;
        if (list && !(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) {
            ::sigaction(signo, &before, nullptr);
            return;
        }
        if (!caught[signo].load()) previous[signo] = before;
        caught[signo].store(true);
        any = true;
    });
    if (list) ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (any) kindCaught[k].store(true);
    return any;
}

void PosixOperatingSystem::holdSignals() {
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &heldSignals(), &before);
    if (holdDepth.fetch_add(1) == 0) maskBeforeHold = before;
}

void PosixOperatingSystem::releaseSignals() {
    if (holdDepth.fetch_sub(1) == 1) ::sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr);
}

void PosixOperatingSystem::restoreSignal(SignalKind kind) {
    const int k = static_cast<int>(kind);
    if (!kindCaught[k].exchange(false)) return;
    forEachSignal(k, [k](int signo) {
        if (!caught[signo].exchange(false)) return;
        // Once all is put back, our handler for one of the other endings
        // does just what the default does (it ends the process by that
        // signal), and the process is about to end: left, it costs no call.
        const struct sigaction& was = previous[signo];
        if (k == kOtherEnding && !(was.sa_flags & SA_SIGINFO) && was.sa_handler == SIG_DFL) return;
        ::sigaction(signo, &was, nullptr);
    });
    handlers[k].store(nullptr);
}

void PosixOperatingSystem::suspendProcess() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &standard, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    sigset_t before;
    ::sigprocmask(SIG_UNBLOCK, &only, &before);
    ::raise(SIGTSTP);  // stopped here until continued
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
}

void PosixOperatingSystem::exitProcess(int status) { ::_exit(status); }

void PosixOperatingSystem::killProcess(SignalKind kind) {
    const int k = static_cast<int>(kind);
    const int signo = k == kOtherEnding ? lastOtherEnding.load() : kSignalNumbers[k];
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signo, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signo);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signo);
    ::_exit(128 + signo);  // the default action of this signal does not end a process
}

const char* defaultPrinterPath() { return "/dev/lp0"; }

OperatingSystem& hostOperatingSystem(int argc, char** argv, char** envp) {
    // Placed rather than a function-local static: no guard, no exit-time destructor.
    alignas(PosixOperatingSystem) static unsigned char storage[sizeof(PosixOperatingSystem)];
    return *new (storage) PosixOperatingSystem(argc, argv, envp);
}
