// The POSIX layer's own services: the clock's date, the printer's open and
// writes, a write that Ctrl-C ends, the claim on a terminal, and the pause.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "child_process.h"
#include "posix/posix_os.h"
#include "posix_files.h"

namespace {

// Local time is universal time while it lives, so that each instant has
// one date wherever the tests run.
class UniversalTime {
public:
    UniversalTime() {
        const char* zone = std::getenv("TZ");
        if (zone != nullptr) saved_ = zone;
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
    ~UniversalTime() {
        if (saved_.has_value()) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    UniversalTime(const UniversalTime&) = delete;
    UniversalTime& operator=(const UniversalTime&) = delete;

private:
    std::optional<std::string> saved_;
};

std::string shown(SystemDate d) {
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

// Out to the largest time_t, every instant gives its date, or the failed
// clock's 1 January 1980 where the year does not fit.
TEST(PosixClock, EveryInstantGivesItsDateOrTheFailedClock) {
    const UniversalTime universal;
    constexpr SystemDate kFailed{1980, 1, 1};
    constexpr int kLatestYear = std::numeric_limits<int>::max();
    struct Case {
        const char* what;
        std::int64_t seconds;  // since 1970
        SystemDate date;
    };
    const Case cases[] = {
        {"the last second a 32-bit time_t holds", 2147483647, {2038, 1, 19}},
        {"the second after it", 2147483648, {2038, 1, 19}},
        {"2100", 4102444800, {2100, 1, 1}},
        {"the last second of the latest year", 67767976233532799, {kLatestYear, 12, 31}},
        {"the first second after it", 67767976233532800, kFailed},
        {"the largest time_t", std::numeric_limits<std::time_t>::max(), kFailed},
        {"the second that a failed time() returns", -1, {1969, 12, 31}},
        {"the first second of year 0", -62167219200, {0, 1, 1}},
        {"the last second before it", -62167219201, kFailed},
        {"the smallest time_t", std::numeric_limits<std::time_t>::min(), kFailed},
    };
    for (const Case& c : cases) {
        const auto instant = static_cast<std::time_t>(c.seconds);
        ASSERT_EQ(static_cast<std::int64_t>(instant), c.seconds) << c.what << ": time_t cannot hold it";
        EXPECT_EQ(shown(localDateAt(instant)), shown(c.date)) << c.what;
    }
}

// ---- the printer ------------------------------------------------------------

PosixOperatingSystem& posixLayer() {
    static PosixOperatingSystem os(0, nullptr, environ);
    return os;
}

TEST(PosixPrinter, TheOpenNeverBlocksAndCreatesOnlyANamedFile) {
    TemporaryDirectory dir;
    PosixOperatingSystem& os = posixLayer();

    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(os.openForAppend(fifo.c_str(), true), -ENXIO) << "no reader: fails at once";

    const std::string device = dir.file("lp0");
    EXPECT_EQ(os.openForAppend(device.c_str(), false), -ENOENT);
    EXPECT_FALSE(exists(device)) << "a device is never created";

    const std::string named = dir.file("printer");
    {
        const int fd = ::open(named.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(::write(fd, "old\n", 4), 4);
        ::close(fd);
    }
    const int fd = os.openForAppend(named.c_str(), true);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "writes block as any printer's do";
    const std::uint8_t bytes[] = {'n', 'e', 'w'};
    EXPECT_EQ(os.writeAll(fd, bytes, sizeof bytes), 0);
    os.closeFile(fd);
    EXPECT_EQ(readAll(::open(named.c_str(), O_RDONLY)), "old\nnew") << "appended, never truncated";
    const std::string created = dir.file("new-printer");
    const int made = os.openForAppend(created.c_str(), true);
    EXPECT_GE(made, 3);
    os.closeFile(made);
    EXPECT_TRUE(exists(created));
}

TEST(PosixPrinter, AReaderThatGoesAwayIsAFailedWriteAndNoStandardDescriptorIsTaken) {
    TemporaryDirectory dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ChildEnd e = inChild([&](PosixOperatingSystem& os) {
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ::close(0);
        ::close(1);
        ::close(2);
        const int fd = os.openForAppend(fifo.c_str(), true);
        if (fd < 3) return 1;
        ::close(reader);
        const std::uint8_t bytes[] = {'x'};
        if (os.writeAll(fd, bytes, sizeof bytes) != EPIPE) return 2;
        if (os.kindOfFailure(EPIPE) != WriteFailure::deviceIo) return 3;
        return 0;
    });
    EXPECT_EQ(e.signal, 0) << "no death by SIGPIPE";
    EXPECT_EQ(e.status, 0);
}

// ---- writes that wait, and the pause ----------------------------------------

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

void endWithSeven(const SignalEvent&) { ::_exit(7); }

// A signal that ends the run is held back for the whole run, yet one that
// comes while a write waits for a stopped terminal (Ctrl-S, a stalled
// link) still reaches its handler, which ends the run; the write itself
// would wait until the user starts the output again.
TEST(PosixWrites, AHeldBackSignalEndsAWriteToAStoppedTerminal) {
    StoppedTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    const ChildEnd end = inChild([&](PosixOperatingSystem& os) {
        if (!os.catchSignal(SignalKind::terminate, endWithSeven)) return 2;
        if (!os.catchSignal(SignalKind::interrupt, countIt)) return 3;  // the held ones are held back here
        if (!os.isTerminal(terminal.slave)) return 4;
        ::kill(::getpid(), SIGTERM);
        static const std::uint8_t kLine[] = "Hodie\r\n";
        os.writeAll(terminal.slave, kLine, sizeof kLine - 1);
        return 5;  // written, or given up, without the handler
    });
    EXPECT_TRUE(end.ended) << "the write still waits";
    EXPECT_EQ(end.status, 7) << "ended by signal " << end.signal;
}

// A run's claim on a terminal excludes every other run on it, whether that
// run inherited the same descriptor of the shell's (jobs, xargs -P) or
// opened the terminal itself, read-only included (`< /dev/pts/N`); once
// the holder ends, each of them gets it.
TEST(PosixClaims, OneRunHoldsATerminalHoweverItsDescriptorCame) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string path = ::ptsname(master);
    const int shared = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(shared, 0);
    int held[2];
    int letGo[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(letGo), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        PosixOperatingSystem os(0, nullptr, environ);
        const char got = os.claimTerminal(shared, 0) ? 'y' : 'n';
        if (::write(held[1], &got, 1) != 1) ::_exit(2);
        char go = 0;
        ::_exit(::read(letGo[0], &go, 1) == 1 ? 0 : 3);
    }
    ASSERT_GT(holder, 0);
    char got = 0;
    ASSERT_EQ(::read(held[0], &got, 1), 1);
    EXPECT_EQ(got, 'y');

    const auto claimFrom = [&](bool ownReadOnlyDescriptor) {
        return inChild([&](PosixOperatingSystem& os) {
            const int fd = ownReadOnlyDescriptor ? ::open(path.c_str(), O_RDONLY | O_NOCTTY) : shared;
            if (fd < 0) return 4;
            return os.claimTerminal(fd, 0) ? 1 : 0;
        });
    };
    for (const bool readOnly : {false, true}) {
        const ChildEnd end = claimFrom(readOnly);
        EXPECT_EQ(end.status, 0) << (readOnly ? "read-only" : "shared") << ": claimed while another run holds it";
    }
    ASSERT_EQ(::write(letGo[1], "x", 1), 1);
    int status = -1;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const bool readOnly : {false, true}) {
        const ChildEnd end = claimFrom(readOnly);
        EXPECT_EQ(end.status, 1) << (readOnly ? "read-only" : "shared") << ": not claimed once the holder ended";
    }
    for (int fd : {held[0], held[1], letGo[0], letGo[1], shared, master}) ::close(fd);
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
