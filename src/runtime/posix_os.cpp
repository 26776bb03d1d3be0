/*
 * Carries the run time's requests to POSIX calls: the command tail, environment, date, terminal,
 * keys, files, clock and signals. The tail is built once in the constructor, while terminal
 * settings and unread key bytes live in the object between calls. Signal state is kept in arrays
 * outside the object, because the handler that the system calls gets no object pointer.
 * catchSignal fills those arrays, dispatch reads them when a signal arrives, and restoreSignal
 * puts the earlier action back.
 */
#include "runtime/posix_os.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <new>

#include "runtime/platform.h"

namespace {

// Indexed by the numeric value of SignalKind, so the order here must match the enumerators;
// dispatch turns an index back into a kind.
constexpr int kSignalNumbers[kSignalKinds] = {SIGINT, SIGFPE, SIGXFSZ, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE, SIGTSTP};

// What a caught signal goes to, and what it did before. Signals are
// process-wide, so this is too.
SignalHandler handlers[kSignalKinds];
// An entry means something only while the same entry of caught is true.
struct sigaction previous[kSignalKinds];
bool caught[kSignalKinds];

ArithmeticFault faultOf(int code) {
    switch (code) {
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

// Runs in signal context, so whatever a handler calls must be async-signal-safe.
void dispatch(int signo, siginfo_t* info, void*) {
    // The interrupted code may be between a failed call and its look at errno, so the handler must
    // leave errno as it found it.
    const int savedErrno = errno;
    for (int k = 0; k < kSignalKinds; ++k) {
        if (kSignalNumbers[k] != signo || handlers[k] == nullptr) continue;
        SignalEvent event{static_cast<SignalKind>(k), ArithmeticFault::other, nullptr};
        // Only an arithmetic signal carries a fault code and the address of the failing
        // instruction; the other kinds keep the neutral values set above.
        if (signo == SIGFPE && info != nullptr) {
            event.fault = faultOf(info->si_code);
            event.address = info->si_addr;
        }
        handlers[k](event);
    }
    errno = savedErrno;
}

}  // namespace

PosixOperatingSystem::PosixOperatingSystem(int argc, char** argv, char** envp) : environment_(envp) {
    // The area has 127 bytes, so text stops at 126 and the carriage return always has a place.
    // Arguments "a" and "bc" give blank, a, blank, b, c, then the return at index 5.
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

SystemDate PosixOperatingSystem::today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // With no usable clock or local time, a fixed valid date is returned, so callers need no error
    // path.
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        return {1980, 1, 1};
    }
    // The C library counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

bool PosixOperatingSystem::isTerminal(int fd) { return ::isatty(fd) == 1; }

int PosixOperatingSystem::writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            // Interrupted before any byte went out, so the same range is tried again.
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        // A write may take only part: 30 of 100 bytes leaves 70, and the loop goes on from byte
        // 30.
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

const char* PosixOperatingSystem::environmentValue(std::string_view name) {
    if (environment_ == nullptr) return nullptr;
    for (char** entry = environment_; *entry != nullptr; ++entry) {
        const char* e = *entry;
        // The first byte rules out nearly every entry without a call.
        if (name.empty() || e[0] != name[0]) continue;
        // The "=" must follow at once, so "TERM" does not match "TERMINFO=x". The result points
        // into the environment block itself and is not a copy.
        if (std::strncmp(e, name.data(), name.size()) == 0 && e[name.size()] == '=') return e + name.size() + 1;
    }
    return nullptr;
}

TerminalSize PosixOperatingSystem::terminalSize(int fd) {
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return {0, 0};
    return {size.ws_col, size.ws_row};
}

// True only for a descriptor open both ways; a read-only or write-only one gives false, as does a
// failed query.
bool PosixOperatingSystem::canRead(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}

int PosixOperatingSystem::takeKeyboard(int fd) {
    if (fd < 0 || fd > 1) return EBADF;
    SavedTerminal& t = terminals_[fd];
    // Settings are saved on the first call only, so a repeated call cannot record our own key mode
    // as the state to restore.
    if (!t.saved) {
        if (::tcgetattr(fd, &t.settings) != 0) return errno;
        t.saved = true;
    }
    struct termios keys = t.settings;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    keys.c_iflag &= ~static_cast<tcflag_t>(IXON);  // Ctrl-S must reach us
    // With both at 0 a read returns at once with whatever has arrived; the waiting is left to poll
    // in readKey.
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &keys) == 0 ? 0 : errno;
}

void PosixOperatingSystem::restoreTerminals() {
    for (int fd = 0; fd < 2; ++fd) {
        if (terminals_[fd].saved) ::tcsetattr(fd, TCSANOW, &terminals_[fd].settings);
    }
}

KeyRead PosixOperatingSystem::readKey(int fd, int timeoutMs, std::uint8_t& key) {
    // What one read brought (a whole cursor report, a pasted line) is
    // handed out a key at a time.
    if (keys_.fd == fd && keys_.next < keys_.count) {
        key = keys_.bytes[keys_.next++];
        return KeyRead::key;
    }
    struct pollfd p {
        fd, POLLIN, 0
    };
    const int ready = ::poll(&p, 1, timeoutMs);
    // A signal ends the wait as "no key", which lets the caller act on it before asking again.
    if (ready < 0) return errno == EINTR ? KeyRead::none : KeyRead::endOfInput;
    if (ready == 0) return KeyRead::none;
    if ((p.revents & POLLIN) == 0) return KeyRead::endOfInput;  // hang-up or error
    const ssize_t n = ::read(fd, keys_.bytes, sizeof keys_.bytes);
    if (n > 0) {
        keys_.fd = fd;
        // Byte 0 is returned now, so the next call starts at 1. A read of 6 bytes serves this call
        // and five more without polling.
        keys_.next = 1;
        keys_.count = static_cast<int>(n);
        key = keys_.bytes[0];
        return KeyRead::key;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return KeyRead::none;
    return KeyRead::endOfInput;
}

void PosixOperatingSystem::discardInput(int fd) {
    // Bytes already read are out of the system's queue, so they must be dropped here as well as by
    // the flush.
    if (keys_.fd == fd) keys_.next = keys_.count;
    ::tcflush(fd, TCIFLUSH);
}

void PosixOperatingSystem::giveBackKeys(int fd, const std::uint8_t* keys, std::size_t count) {
    // Where the system forbids this, the keys are lost, as they were before.
    for (std::size_t i = 0; i < count; ++i) {
        char key = static_cast<char>(keys[i]);
        if (::ioctl(fd, TIOCSTI, &key) != 0) return;
    }
}

// Counts from an arbitrary start and is not moved by setting the clock, so only differences mean
// anything. 3 s and 250000000 ns give 3250.
long long PosixOperatingSystem::milliseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// 1500 ms becomes 1 s and 500000000 ns, as the nanosecond field must stay below one second. A
// signal may end the pause early.
void PosixOperatingSystem::sleepMilliseconds(int ms) {
    struct timespec pause {
        ms / 1000, (ms % 1000) * 1000000L
    };
    ::nanosleep(&pause, nullptr);
}

// Returns a descriptor of 0 or more, or the negated errno. O_NOCTTY keeps a terminal device opened
// here from becoming the controlling terminal.
int PosixOperatingSystem::openForAppend(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    return fd >= 0 ? fd : -errno;
}

void PosixOperatingSystem::closeFile(int fd) { ::close(fd); }

bool PosixOperatingSystem::catchSignal(SignalKind kind, SignalHandler handler) {
    const int k = static_cast<int>(kind);
    struct sigaction action {};
    action.sa_sigaction = dispatch;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    // Set before the action is installed, so a signal that arrives straight away already finds its
    // handler.
    handlers[k] = handler;
    struct sigaction before {};
    if (::sigaction(kSignalNumbers[k], &action, &before) != 0) return false;
    // These two report something the program itself did, so they are caught even when inherited as
    // ignored.
    const bool isTrap = kind == SignalKind::arithmetic || kind == SignalKind::fileSizeLimit;
    // A shell that starts us with a signal ignored means it.
    if (!isTrap && !(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) {
        ::sigaction(kSignalNumbers[k], &before, nullptr);
        return false;
    }
    // On a second call for the same kind, before holds our own dispatch; saving it would lose the
    // action that restoreSignal must bring back.
    if (!caught[k]) previous[k] = before;
    caught[k] = true;
    return true;
}

void PosixOperatingSystem::restoreSignal(SignalKind kind) {
    const int k = static_cast<int>(kind);
    if (!caught[k]) return;
    ::sigaction(kSignalNumbers[k], &previous[k], nullptr);
    caught[k] = false;
    // Cleared last, after the old action is back, so a signal arriving in between still finds a
    // handler.
    handlers[k] = nullptr;
}

// Stops the process by the signal's default action, then puts our handler back once it is
// continued.
void PosixOperatingSystem::suspendProcess() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &standard, &ours);
    sigset_t only;
    sigemptyset(&only);
    // The signal is blocked while its own handler runs, so a call from there would not stop until
    // it is unblocked.
    sigaddset(&only, SIGTSTP);
    sigset_t before;
    ::sigprocmask(SIG_UNBLOCK, &only, &before);
    ::raise(SIGTSTP);  // stopped here until continued
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
}

// Ends at once, without exit handlers, static destructors or flushing of stdio buffers.
void PosixOperatingSystem::exitProcess(int status) { ::_exit(status); }

// Dies by the signal itself, so the parent sees a signal death in the wait status. If the process
// survives the raise, the exit status follows the shell convention: SIGINT, 2, gives 130.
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

OperatingSystem& hostOperatingSystem(int argc, char** argv, char** envp) {
    // Placed rather than a function-local static: no guard, no exit-time destructor.
    alignas(PosixOperatingSystem) static unsigned char storage[sizeof(PosixOperatingSystem)];
    return *new (storage) PosixOperatingSystem(argc, argv, envp);
}
