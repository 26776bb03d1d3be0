// The terminal half of the POSIX layer: what a terminal is, whose it is,
// its modes, its keys, and the claim of one run on it.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "posix/posix_os.h"
#include "posix/retried.h"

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
    ~TerminalOutputStopsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    TerminalOutputStopsHeld(const TerminalOutputStopsHeld&) = delete;
    TerminalOutputStopsHeld& operator=(const TerminalOutputStopsHeld&) = delete;

private:
    sigset_t before_;
};

// The claims on terminals: a descriptor of each, opened for the run and
// locked, and the device it is for.
struct Claim {
    int fd = -1;
    dev_t device = 0;
};
Claim claims[2];

}  // namespace

bool PosixOperatingSystem::isTerminal(int fd) {
    struct termios t {};
    return retried([&] { return ::tcgetattr(fd, &t); }) == 0;
}

bool PosixOperatingSystem::inForeground(int fd) {
    // Fails unless the terminal is our controlling terminal.
    const pid_t group = ::tcgetpgrp(fd);
    return group != -1 && group == ::getpgrp();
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

bool PosixOperatingSystem::claimTerminal(int fd) {
    struct stat device {};
    if (::fstat(fd, &device) != 0 || !S_ISCHR(device.st_mode)) return false;
    for (const Claim& c : claims) {
        if (c.fd >= 0 && c.device == device.st_rdev) return true;  // ours already
    }
    Claim* free = claims[0].fd < 0 ? &claims[0] : claims[1].fd < 0 ? &claims[1] : nullptr;
    char path[256];
    if (free == nullptr || ::ttyname_r(fd, path, sizeof path) != 0) return false;
    // A descriptor of our own: runs that inherited the same one of the
    // shell's still exclude each other, as each lock is its opener's.
    const int lock = retried([&] { return ::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (lock < 0) return false;
    struct pollfd p {
        fd, POLLIN, 0
    };
    if (retried([&] { return ::flock(lock, LOCK_EX | LOCK_NB); }) != 0 || ::poll(&p, 1, 0) < 0) {
        ::close(lock);
        return false;
    }
    *free = {lock, device.st_rdev};
    return true;
}

bool PosixOperatingSystem::sameTerminal() {
    struct stat in {};
    struct stat out {};
    return ::fstat(kStandardInput, &in) == 0 && ::fstat(kStandardOutput, &out) == 0 && S_ISCHR(in.st_mode) &&
           S_ISCHR(out.st_mode) && in.st_rdev == out.st_rdev;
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
    struct pollfd p {
        fd, POLLIN, 0
    };
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0) return errno == EINTR ? KeyRead::none : KeyRead::endOfInput;
    if (ready == 0) return KeyRead::none;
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
