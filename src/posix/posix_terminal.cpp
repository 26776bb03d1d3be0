// The terminal half of the POSIX layer: what a terminal is, whose it is,
// its modes, its keys, and the claim of one run on it.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "posix/posix_os.h"
#include "posix/retried.h"
#include "runtime/decimal_digits.h"

namespace {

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
    ~TerminalOutputStopsHeld() { PosixOperatingSystem::setMaskKeepingParked(before_); }
    TerminalOutputStopsHeld(const TerminalOutputStopsHeld&) = delete;
    TerminalOutputStopsHeld& operator=(const TerminalOutputStopsHeld&) = delete;

private:
    sigset_t before_;
};

// The claims on terminals: the locked descriptor of each (a standard one,
// or one opened for the run), and the device it is for. `held` while the
// lock is ours (a stopped run lets go of it); `lost` once it could not be
// taken back.
struct Claim {
    int fd = -1;
    dev_t device = 0;
    std::atomic<bool> held{false};
    std::atomic<bool> lost{false};
};
Claim claims[2];

constexpr int kClaimRetryMs = 5;

// The device that the terminal on the descriptor really is: /dev/tty
// stands for the controlling terminal, whichever it is, so its node's own
// number says nothing. False when it is no character device. `node` is
// what the descriptor itself is.
bool deviceOf(int fd, dev_t& device, struct stat& node) {
    if (::fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode)) return false;
    device = node.st_rdev;
#if defined(TIOCGDEV)
    unsigned int real = 0;
    if (::ioctl(fd, TIOCGDEV, &real) == 0) {
        device = static_cast<dev_t>(real);
        return true;
    }
#endif
    // Where the system does not say (an emulator, another system): the
    // controlling terminal is any standard descriptor of ours, on another
    // node, on which the foreground group can be asked.
    static dev_t controlling = 0;
    struct stat tty {};
    if (controlling == 0 && ::stat("/dev/tty", &tty) == 0) controlling = tty.st_rdev;
    if (device != controlling) return true;
    for (int other : {0, 1, 2}) {
        struct stat o {};
        if (other != fd && ::fstat(other, &o) == 0 && S_ISCHR(o.st_mode) && o.st_rdev != controlling &&
            ::tcgetpgrp(other) != -1) {
            device = o.st_rdev;
            break;
        }
    }
    return true;
}

bool deviceOf(int fd, dev_t& device) {
    struct stat node {};
    return deviceOf(fd, device, node);
}

// A path that opens the device itself, not /dev/tty: (on Linux) a
// pseudo-terminal's node, or the descriptor's own name, or that of a
// standard descriptor on the same device.
bool pathOf(int fd, dev_t device, char* path, std::size_t size) {
#if defined(__linux__)
    // A pseudo-terminal's node is named by its number: no look-up.
    constexpr unsigned kPseudoTerminalMajor = 136;
    if (major(device) == kPseudoTerminalMajor) {
        static constexpr char kPseudoTerminals[] = "/dev/pts/";
        constexpr std::size_t kMostDigits = 20;
        if (sizeof kPseudoTerminals + kMostDigits > size) return false;
        std::memcpy(path, kPseudoTerminals, sizeof kPseudoTerminals - 1);
        *writeDecimal(path + sizeof kPseudoTerminals - 1, minor(device)) = '\0';
        return true;
    }
#endif
    static constexpr char kControlling[] = "/dev/tty";
    for (int candidate : {fd, 0, 1, 2}) {
        dev_t other = 0;
        if (candidate != fd && (!deviceOf(candidate, other) || other != device)) continue;
        if (::ttyname_r(candidate, path, size) == 0 && std::strcmp(path, kControlling) != 0) return true;
    }
    return false;
}

void restFor(int ms) {
    struct timespec left {
        0, ms * 1000000L
    };
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

long long nowMs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A record lock on the whole device, or its release. Such a lock is the
// process's own, not its descriptor's: runs that inherited one descriptor
// of the shell's still exclude each other, and the system lets go of it
// when the process ends, however it ends. Async-signal-safe.
bool lockWhole(int fd, short type) {
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &whole) == 0;
}

// Locks the claim's descriptor, waiting at most `waitMs` for the run that
// holds it. Async-signal-safe.
bool lockClaim(int lock, int waitMs) {
    // The clock is read only once there is a wait: its first reading costs
    // the run page faults, better taken while the terminal answers.
    long long until = -1;
    for (;;) {
        if (lockWhole(lock, F_WRLCK)) return true;
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) return false;
        if (until < 0) until = nowMs() + waitMs;
        if (nowMs() >= until) return false;
        restFor(kClaimRetryMs);
    }
}

std::atomic<pid_t> ourGroup{0};

Claim* claimOn(int fd) {
    dev_t device = 0;
    if (!deviceOf(fd, device)) return nullptr;
    for (Claim& c : claims) {
        if (c.fd >= 0 && c.device == device) return &c;
    }
    return nullptr;
}

}  // namespace

bool PosixOperatingSystem::isTerminal(int fd) {
    struct termios t {};
    const bool terminal = retried([&] { return ::tcgetattr(fd, &t); }) == 0;
    // Its writes then wait for it as a terminal's do.
    if (terminal && fd >= 0 && fd < 32) terminals_ |= 1U << fd;
    return terminal;
}

bool PosixOperatingSystem::inForeground(int fd) {
    // Fails unless the terminal is our controlling terminal. The run never
    // changes its own process group.
    if (ourGroup.load() == 0) ourGroup.store(::getpgrp());
    const pid_t group = ::tcgetpgrp(fd);
    if (group == -1 || group != ourGroup.load()) return false;
    // Let go of while we were stopped and taken by another run meanwhile.
    const bool anyLost = claims[0].lost.load() || claims[1].lost.load();
    if (!anyLost) return true;
    const Claim* c = claimOn(fd);
    return c == nullptr || !c->lost.load();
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

bool PosixOperatingSystem::claimTerminal(int fd, int waitMs) {
    dev_t device = 0;
    struct stat node {};
    if (!deviceOf(fd, device, node)) return false;
    for (const Claim& c : claims) {
        if (c.fd >= 0 && c.device == device) return c.held.load();  // ours already
    }
    Claim* free = claims[0].fd < 0 ? &claims[0] : claims[1].fd < 0 ? &claims[1] : nullptr;
    if (free == nullptr) return false;
    // The answers are waited for with poll, which a process that may open
    // no descriptor (a limit of none) cannot call: such a run claims
    // nothing, so it asks nothing.
    struct pollfd p {
        fd, POLLIN, 0
    };
    if (::poll(&p, 1, 0) < 0) return false;
    // The descriptor itself is locked where it is the device's own node
    // (not /dev/tty), open for writing, and the terminal one that we may
    // open: ours, or we are root. Otherwise the device's node, opened for
    // reading and writing, which the system allows only on such a terminal.
    int lock = -1;
    const uid_t me = ::geteuid();
    const bool mayOpen = me == 0 || (node.st_uid == me && (node.st_mode & S_IRUSR) && (node.st_mode & S_IWUSR));
    if (node.st_rdev == device && mayOpen) {
        if (lockClaim(fd, waitMs)) {
            lock = fd;
        } else if (errno != EBADF) {
            return false;  // another run holds it
        }
    }
    if (lock < 0) {
        char path[256];
        if (!pathOf(fd, device, path, sizeof path)) return false;
        lock = retried([&] { return ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
        if (lock < 0) return false;
        if (!lockClaim(lock, waitMs)) {
            ::close(lock);
            return false;
        }
    }
    free->device = device;
    free->held.store(true);
    free->fd = lock;
    return true;
}

void PosixOperatingSystem::releaseTerminals() {
    for (Claim& c : claims) {
        if (c.fd >= 0 && c.held.exchange(false)) lockWhole(c.fd, F_UNLCK);
    }
}

void PosixOperatingSystem::reclaimTerminals(int waitMs) {
    for (Claim& c : claims) {
        if (c.fd < 0 || c.held.load() || c.lost.load()) continue;
        if (lockClaim(c.fd, waitMs)) {
            c.held.store(true);
        } else {
            c.lost.store(true);
        }
    }
}

bool PosixOperatingSystem::sameTerminal() {
    dev_t in = 0;
    dev_t out = 0;
    return deviceOf(kStandardInput, in) && deviceOf(kStandardOutput, out) && in == out;
}

int PosixOperatingSystem::takeKeyboard(int fd) {
    if (fd < 0 || fd > 1) return EBADF;
    SavedTerminal& t = terminals[fd];
    if (!t.saved.load()) {
        if (retried([&] { return ::tcgetattr(fd, &t.settings); }) != 0) return errno;
        t.saved.store(true);
    }
    struct termios keys = t.settings;
    // Flow control stays as the user set it: turning it off would restart
    // output that the user stopped with Ctrl-S, and with it on Ctrl-S and
    // Ctrl-Q stop and restart our output as they do every program's. Only
    // with it off does Ctrl-S reach us, as the run's own pause request.
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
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
    int count = 0;
    return readKeys(fd, timeoutMs, &key, 1, count);
}

KeyRead PosixOperatingSystem::readKeys(int fd, int timeoutMs, std::uint8_t* keys, int capacity, int& count) {
    // No buffer of our own: what one read takes is the caller's at once, so
    // a read at signal time finds nothing half taken here.
    count = 0;
    // A long wait looks now and then for a held-back signal, which does not
    // end the wait by itself; nothing yet, before the time is out, is what a
    // signal would have given.
    struct pollfd p {
        fd, POLLIN, 0
    };
    const bool sliced = timeoutMs < 0 || timeoutMs > kParkedLookMs;
    const int ready = ::poll(&p, 1, sliced ? kParkedLookMs : timeoutMs);
    if (ready < 0) return errno == EINTR ? KeyRead::none : KeyRead::endOfInput;
    if (ready == 0) {
        if (sliced) takeParkedSignals();
        return KeyRead::none;
    }
    if ((p.revents & POLLIN) == 0) return KeyRead::endOfInput;  // hang-up or error
    const int n = retried([&] { return static_cast<int>(::read(fd, keys, static_cast<std::size_t>(capacity))); });
    if (n > 0) {
        count = n;
        return KeyRead::key;
    }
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

bool PosixOperatingSystem::canGiveBackKeys(int fd) {
    // Asked with no key to give: where it is allowed the system then fails
    // on reading the key, where it is not on the permission, before that.
    return ::ioctl(fd, TIOCSTI, nullptr) != 0 && errno == EFAULT;
}

bool PosixOperatingSystem::keysWaiting(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 && count > 0;
}
