#include "posix/posix_os.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

#include "os/host.h"

namespace {

constexpr int kSignalNumbers[kSignalKinds] = {SIGINT, SIGFPE, SIGXFSZ, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP};

// What a caught signal goes to, and what it did before. Signals are
// process-wide, so this is too; the handler reads only the atomics.
std::atomic<SignalHandler> handlers[kSignalKinds];
struct sigaction previous[kSignalKinds];
std::atomic<bool> caught[kSignalKinds];
static_assert(std::atomic<SignalHandler>::is_always_lock_free);

// Held back while the terminal's state changes; a trap cannot wait. Made
// once, at the first signal caught (no guarded static: start-up stays lean).
sigset_t heldSet;
bool heldMade = false;
const sigset_t& heldSignals() {
    if (!heldMade) {
        sigemptyset(&heldSet);
        for (int signo : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP}) sigaddset(&heldSet, signo);
        heldMade = true;
    }
    return heldSet;
}
std::atomic<int> holdDepth{0};
sigset_t maskBeforeHold;

// Settings of descriptors 0 and 1 as they were before takeKeyboard: written
// before `saved`, read at signal time once it is set. `changed` while the
// terminal is in our mode, so that a restore only touches what we changed
// (a restore from the background would otherwise stop us).
struct SavedTerminal {
    std::atomic<bool> saved{false};
    std::atomic<bool> changed{false};
    struct termios settings {};
};
SavedTerminal terminals[2];

// A terminal's settings may be put back from the background too (we were
// moved there while stopped): with SIGTTOU held back the system allows it.
class TerminalOutputStopsHeld {
public:
    TerminalOutputStopsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTTOU);
        ::sigprocmask(SIG_BLOCK, &stops, &before_);
    }
    ~TerminalOutputStopsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    TerminalOutputStopsHeld(const TerminalOutputStopsHeld&) = delete;
    TerminalOutputStopsHeld& operator=(const TerminalOutputStopsHeld&) = delete;

private:
    sigset_t before_;
};

template <typename Call>
int retried(Call call) {
    int r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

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

void dispatch(int signo, siginfo_t* info, void*) {
    const int savedErrno = errno;
    for (int k = 0; k < kSignalKinds; ++k) {
        const SignalHandler handler = handlers[k].load();
        if (kSignalNumbers[k] != signo || handler == nullptr) continue;
        SignalEvent event{static_cast<SignalKind>(k), ArithmeticFault::other, nullptr};
        if (signo == SIGFPE) {
            event.fault = faultOf(info);
            if (event.fault != ArithmeticFault::sent) event.address = info->si_addr;
        }
        handler(event);
    }
    errno = savedErrno;
}

// Waits until the descriptor takes bytes again.
void waitForRoom(int fd) {
    struct pollfd p {
        fd, POLLOUT, 0
    };
    retried([&] { return ::poll(&p, 1, -1); });
}

int writeSome(int fd, const std::uint8_t* bytes, std::size_t count) {
    for (;;) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -errno;
        waitForRoom(fd);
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

std::size_t PosixOperatingSystem::dataAreaBytes() { return 64 * 1024; }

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

bool PosixOperatingSystem::isTerminal(int fd) {
    struct termios t {};
    return retried([&] { return ::tcgetattr(fd, &t); }) == 0;
}

bool PosixOperatingSystem::inForeground(int fd) {
    // Fails unless the terminal is our controlling terminal.
    const pid_t group = ::tcgetpgrp(fd);
    return group != -1 && group == ::getpgrp();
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
    while (count > 0) {
        const int n = writeSome(fd, bytes, count);
        if (n <= 0) {
            failure = n < 0 ? -n : ENOSPC;
            break;
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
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

TerminalSize PosixOperatingSystem::terminalSize(int fd) {
    struct winsize size {};
    if (retried([&] { return ::ioctl(fd, TIOCGWINSZ, &size); }) != 0) return {0, 0};
    return {size.ws_col, size.ws_row};
}

bool PosixOperatingSystem::canRead(int fd) {
    const int flags = retried([&] { return ::fcntl(fd, F_GETFL); });
    return flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}

int PosixOperatingSystem::takeKeyboard(int fd) {
    if (fd < 0 || fd > 1) return EBADF;
    SavedTerminal& t = terminals[fd];
    if (!t.saved.load()) {
        if (retried([&] { return ::tcgetattr(fd, &t.settings); }) != 0) return errno;
        t.saved.store(true);
    }
    struct termios keys = t.settings;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    keys.c_iflag &= ~static_cast<tcflag_t>(IXON);  // Ctrl-S must reach us
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    t.changed.store(true);
    return retried([&] { return ::tcsetattr(fd, TCSANOW, &keys); }) == 0 ? 0 : errno;
}

void PosixOperatingSystem::restoreTerminals() {
    for (int fd = 0; fd < 2; ++fd) {
        SavedTerminal& t = terminals[fd];
        if (t.saved.load() && t.changed.exchange(false)) {
            const TerminalOutputStopsHeld held;
            retried([&] { return ::tcsetattr(fd, TCSANOW, &t.settings); });
        }
    }
}

KeyRead PosixOperatingSystem::readKey(int fd, int timeoutMs, std::uint8_t& key) {
    // One byte a call and no buffer of our own, so that a read at signal
    // time finds nothing half taken.
    struct pollfd p {
        fd, POLLIN, 0
    };
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0) return errno == EINTR ? KeyRead::none : KeyRead::endOfInput;
    if (ready == 0) return KeyRead::none;
    if ((p.revents & POLLIN) == 0) return KeyRead::endOfInput;  // hang-up or error
    const ssize_t n = retried([&] { return static_cast<int>(::read(fd, &key, 1)); });
    if (n == 1) return KeyRead::key;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return KeyRead::none;
    return KeyRead::endOfInput;
}

void PosixOperatingSystem::discardInput(int fd) {
    const TerminalOutputStopsHeld held;
    retried([&] { return ::tcflush(fd, TCIFLUSH); });
}

void PosixOperatingSystem::giveBackKeys(int fd, const std::uint8_t* keys, std::size_t count) {
    // Where the system forbids this, the keys are lost, as they were before.
    // The call reads one byte; qemu's user-mode emulator reads an int there
    // and hands its value on, so on a big-endian processor the host takes
    // the int's last byte, not the key. The key in every byte of an int
    // reads as the key both ways.
    for (std::size_t i = 0; i < count; ++i) {
        char key[sizeof(int)];
        std::memset(key, keys[i], sizeof key);
        if (retried([&] { return ::ioctl(fd, TIOCSTI, key); }) != 0) return;
    }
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
    const int signo = kSignalNumbers[k];
    const bool isTrap = kind == SignalKind::arithmetic || kind == SignalKind::fileSizeLimit;
    // A shell that starts us with a signal ignored means it: asked before
    // anything is installed, so it never gets a handler even for a moment.
    // A trap is taken over whatever it was.
    struct sigaction before {};
    if (!isTrap) {
        if (::sigaction(signo, nullptr, &before) != 0) return false;
        if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) return false;
    }
    struct sigaction action {};
    action.sa_sigaction = dispatch;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    action.sa_mask = heldSignals();
    handlers[k].store(handler);
    if (::sigaction(signo, &action, isTrap ? &before : nullptr) != 0) return false;
    if (!caught[k].load()) previous[k] = before;
    caught[k].store(true);
    return true;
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
    if (!caught[k]) return;
    ::sigaction(kSignalNumbers[k], &previous[k], nullptr);
    caught[k] = false;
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
    const int signo = kSignalNumbers[static_cast<int>(kind)];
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
