#include "posix/posix_os.h"

#include <fcntl.h>
#include <sys/select.h>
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
#include "posix/write_break.h"

namespace {

// A write that waits gives up once Ctrl-C has come, whenever it came: while
// the write waited, or before it began (between two writes, or while the
// run did something else). From then on a write waits at most this long
// for room, so that the break, the report and the put-back cannot hang on
// a device that takes nothing.
constexpr int kWaitAfterBreakMs = 1000;
std::atomic<bool> breakTyped{false};

// Waits until the descriptor takes bytes again, at most `timeoutMs` (-1:
// for as long as it takes): false when the time ran out, or a break came
// first. `open` is the signal mask to wait with: the wait and the signals
// it lets in are one step, so a Ctrl-C that comes just before it still
// ends it.
bool waitForRoom(int fd, int timeoutMs, const sigset_t* open) {
    for (;;) {
        if (breakTyped.load() && timeoutMs < 0) timeoutMs = kWaitAfterBreakMs;
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(fd, &writable);
        struct timespec bound {
            timeoutMs / 1000, (timeoutMs % 1000) * 1000000L
        };
        const int ready = ::pselect(fd + 1, nullptr, &writable, nullptr, timeoutMs < 0 ? nullptr : &bound, open);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true;  // the write itself says what is wrong
        if (breakTyped.load()) return false;
    }
}

// Waits until a terminal takes bytes: its output may stay stopped for as
// long as its user likes (Ctrl-S, a link that stalls), and a write into
// it would wait with the signals that end the run held back. So the run
// looks first, and while the terminal takes nothing, a signal held back
// meanwhile takes effect every so often, as at a key wait. False when a
// break came meanwhile: the write gives up, as one that waits does.
bool waitForTerminal(int fd) {
    while (!waitForRoom(fd, PosixOperatingSystem::kParkedLookMs, nullptr)) {
        if (breakTyped.load()) return false;
        PosixOperatingSystem::takeParkedSignals();
    }
    return true;
}

// One write; the bytes taken, or the negated errno. With `open`, the
// caller holds Ctrl-C back, so the write can only be waited for through
// waitForRoom, which lets it in.
int writeSome(int fd, const std::uint8_t* bytes, std::size_t count, const sigset_t* open, bool terminal) {
    for (;;) {
        if ((open != nullptr || breakTyped.load()) &&
            !waitForRoom(fd, breakTyped.load() ? kWaitAfterBreakMs : -1, open))
            return -EINTR;
        if (open == nullptr && terminal && !breakTyped.load() && !waitForTerminal(fd)) return -EINTR;
        const ssize_t n = ::write(fd, bytes, count);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) {
            if (breakTyped.load()) return -EINTR;
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -errno;
        if (open == nullptr && !terminal && !waitForRoom(fd, -1, nullptr)) return -EINTR;
    }
}

}  // namespace

void interruptWaitingWrite() { breakTyped.store(true); }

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
    // A printer whose reader went away fails the write instead of ending
    // us. A printer may take nothing for as long as it likes: Ctrl-C is
    // held back around each write and let in only while waiting for room,
    // so that it ends the wait whenever it comes. A terminal with its
    // output stopped takes its Ctrl-C from the keyboard, which starts the
    // output again.
    const bool printer = fd == printerFd_;
    sigset_t pipe;
    sigset_t before;
    sigset_t open;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (printer) {
        sigset_t held = pipe;
        sigaddset(&held, SIGINT);
        ::sigprocmask(SIG_BLOCK, &held, &before);
        open = before;
        keepParkedHeld(open);
        sigaddset(&open, SIGPIPE);
    }
    int failure = 0;
    while (count > 0) {
        const int n = writeSome(
            fd, bytes, count, printer ? &open : nullptr, fd >= 0 && fd < 32 && (terminals_ & (1U << fd)) != 0);
        if (n <= 0) {
            failure = n < 0 ? -n : ENOSPC;
            break;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    if (printer) {
        sigset_t pending;
        int signo = 0;
        if (failure == EPIPE && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            ::sigwait(&pipe, &signo);
        }
        setMaskKeepingParked(before);
    }
    return failure;
}

WriteFailure PosixOperatingSystem::kindOfFailure(int code) { return writeFailureOfErrno(code); }

std::string_view PosixOperatingSystem::failureReason(int code) { return std::strerror(code); }

const char* PosixOperatingSystem::environmentValue(std::string_view name) {
    if (environment_ == nullptr || name.empty()) return nullptr;
    const char first = name[0];
    for (char** entry = environment_; *entry != nullptr; ++entry) {
        const char* e = *entry;
        // The first byte rules out nearly every entry; the rest is compared
        // in place, stopping at the first byte that differs (an entry's NUL
        // among them, as no name holds one).
        if (e[0] != first) continue;
        std::size_t k = 1;
        while (k < name.size() && e[k] == name[k]) ++k;
        if (k == name.size() && e[k] == '=') return e + k + 1;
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

void PosixOperatingSystem::exitProcess(int status) {
    endByParkedSignal();
    ::_exit(status);
}

OperatingSystem& hostOperatingSystem(int argc, char** argv, char** envp) {
    // Placed rather than a function-local static: no guard, no exit-time destructor.
    alignas(PosixOperatingSystem) static unsigned char storage[sizeof(PosixOperatingSystem)];
    return *new (storage) PosixOperatingSystem(argc, argv, envp);
}
