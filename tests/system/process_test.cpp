// The built program as a process with redirected output: its bytes and its
// exit status; and a real divide error in a process on the POSIX layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfenv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "console/console.h"
#include "example_lines.h"
#include "os/host.h"
#include "posix/posix_os.h"
#include "posix_files.h"
#include "runtime/errors.h"
#include "trap_report.h"

namespace {

struct Ended {
    int status = -1;  // the exit status, or -1 when a signal ended it
    int signal = 0;
    std::string output;
    std::string standardError;
};

Ended wait(pid_t pid) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0) {
    }
    Ended e;
    if (WIFEXITED(raw)) e.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) e.signal = WTERMSIG(raw);
    return e;
}

// How the program is started: its arguments, what its standard output is,
// and what the process is given besides.
struct Launch {
    std::vector<std::string> arguments;
    const char* outputPath = nullptr;  // standard output into this file instead of a pipe
    bool closeReadEnd = false;         // the pipe has no reader
    bool closeOutput = false;          // standard output closed
    bool nonBlockingOutput = false;    // the pipe written without blocking
    bool noFileSize = false;           // a file size limit of 0
    std::vector<std::string> environment;
    std::vector<std::string> prefix;  // a program that runs ours (strace)
    bool readOnceFull = false;        // the output is read only once the pipe is full
};

// Runs the program with standard input from /dev/null and standard output
// into a pipe (unless the launch says otherwise), standard error into a pipe.
Ended run(const Launch& l) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    if (l.closeReadEnd) ::close(out[0]);  // before the child exists: no reader at any time
    if (l.nonBlockingOutput) ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        const int o = l.outputPath != nullptr ? ::open(l.outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644) : out[1];
        ::dup2(o, 1);
        if (l.closeOutput) ::close(1);
        ::dup2(err[1], 2);
        if (!l.closeReadEnd) ::close(out[0]);
        ::close(err[0]);
        if (l.noFileSize) {
            const struct rlimit none { 0, 0 };
            ::setrlimit(RLIMIT_FSIZE, &none);
        }
        std::vector<char*> argv;
        for (const std::string& p : l.prefix) argv.push_back(const_cast<char*>(p.c_str()));
        argv.push_back(const_cast<char*>(FASTIKAL_BINARY));
        for (const std::string& a : l.arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : l.environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The program finds the pipe full (or has ended) before anything is read;
    // the wait is bounded, so a pipe that never fills fails the test instead
    // of hanging it.
    const int capacity = l.readOnceFull ? ::fcntl(out[0], F_GETPIPE_SZ) : 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int held = 0; l.readOnceFull && ::ioctl(out[0], FIONREAD, &held) == 0 && held < capacity &&
                       std::chrono::steady_clock::now() < deadline;) {
        siginfo_t ended{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
            break;
        ::usleep(1000);
    }
    const std::string output = l.closeReadEnd ? "" : readAll(out[0]);
    const std::string standardError = readAll(err[0]);
    Ended r = wait(pid);
    r.output = output;
    r.standardError = standardError;
    return r;
}

Ended runProgram(const std::vector<std::string>& arguments, const char* outputPath = nullptr,
                 bool closeReadEnd = false) {
    Launch l;
    l.arguments = arguments;
    l.outputPath = outputPath;
    l.closeReadEnd = closeReadEnd;
    return run(l);
}

TEST(Process, RedirectedOutputIsExactBytesAndTheStatusSaysWhatHappened) {
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
        int status;
    };
    const Case cases[] = {
        {{"03-05-2024"}, kThreeLines, 0},
        {{"HELLO"}, kSplitFailure, 5},
        {{"12252023"}, kSplitFailure, 5},
        {{"12-25"}, kSplitFailure, 5},
        {{"1E39-1-2024"}, "\r\nOverflow in line No line number in module FASTIKAL at address XXXX:XXXX\r\n", 6},
    };
    for (const Case& c : cases) {
        const Ended e = runProgram(c.arguments);
        EXPECT_EQ(e.status, c.status) << c.arguments[0];
        EXPECT_EQ(maskAddress(e.output), c.output) << c.arguments[0];
    }
}

// --help ends with this system's own lines, within 80 columns as every line
// of it: how a signal ends the program, and where the manual is.
TEST(Process, HelpEndsWithTheLinesOfThisSystem) {
    const Ended e = runProgram({"--help"});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.output,
              kUsageLines +
                  "Ended by signal n, 128+n: 130 after Ctrl-C (SIGINT), 141 when the reader of\r\n"
                  "a pipe has gone (SIGPIPE), 143 on SIGTERM, 129 on SIGHUP.\r\n"
                  "Manual: man fastikal (in the sources: man -l man/fastikal.1)\r\n");
    EXPECT_LE(widestLine(e.output), 80U);
}

// The address names the statement of the date input that failed, and only
// that: it is the same in every run.
TEST(Process, TheAddressLiesInTheFailingStepAndIsTheSameEveryRun) {
    const Ended first = runProgram({"HELLO"});
    const Ended second = runProgram({"HELLO"});
    EXPECT_EQ(first.output, second.output);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first.output, m, std::regex(kReportAddress)));
    const unsigned long offset = std::stoul(m[1].str() + m[2].str(), nullptr, 16);

    const std::string command = std::string(FASTIKAL_NM) + " -C --defined-only -S " + FASTIKAL_IMAGE + " 2>/dev/null";
    FILE* nm = ::popen(command.c_str(), "r");
    if (nm == nullptr) GTEST_SKIP() << "no nm";
    unsigned long start = 0;
    unsigned long size = 0;
    unsigned long imageBegin = ~0UL;
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        unsigned long value = 0;
        unsigned long length = 0;
        char kind = 0;
        char name[400];
        if (std::sscanf(line, "%lx %lx %c %399[^\n]", &value, &length, &kind, name) == 4 &&
            std::string(name) == "readDate(CalendarState&)") {
            start = value;
            size = length;
        } else if (std::sscanf(line, "%lx %c %399s", &value, &kind, name) == 3 &&
                   std::string(name) == "__executable_start") {
            imageBegin = value;
        }
    }
    ::pclose(nm);
    if (size == 0 || imageBegin == ~0UL) GTEST_SKIP() << "nm gave no symbols";
    EXPECT_GT(offset, start - imageBegin);
    EXPECT_LT(offset, start - imageBegin + size);
}

// Standard output lost: the status says why, and so does the one line on
// standard error.
TEST(Process, OutputThatCannotBeWrittenIsSaidOnStandardError) {
    TemporaryDirectory dir;
    const std::string file = dir.file("out");
    const std::string printer = dir.file("printer");
    struct Case {
        Launch launch;
        int status;
        std::string standardError;
    };
    auto launch = [](const char* argument, const char* outputPath, std::vector<std::string> environment) {
        Launch l;
        l.arguments = {argument};
        l.outputPath = outputPath;
        l.environment = std::move(environment);
        return l;
    };
    Case cases[] = {
        {launch("03-05-2024", "/dev/full", {}), 61, "Disk full: No space left on device"},
        {launch("HELLO", "/dev/full", {}), 61, "Disk full: No space left on device"},
        {launch("03-05-2024", file.c_str(), {"NO87=x"}), 61, "Disk full: File too large"},
        {launch("03-05-2024", nullptr, {"FASTIKAL_PRINTER=" + printer}), 57, "Device I/O error: Bad file descriptor"},
    };
    cases[2].launch.noFileSize = true;
    cases[3].launch.closeOutput = true;
    for (const Case& c : cases) {
        const Ended r = run(c.launch);
        EXPECT_EQ(r.signal, 0) << c.standardError;
        EXPECT_EQ(r.status, c.status) << c.standardError;
        EXPECT_EQ(r.standardError, "fastikal: " + c.standardError + "\n");
    }
    EXPECT_FALSE(exists(printer)) << "the lines went into no printer";
}

// Calls cut short by a signal, and a non-blocking output that fills up,
// lose nothing.
TEST(Process, InterruptedAndRefusedCallsAreTriedAgain) {
    const std::string longValue(100 * 1024, 'n');  // more than a pipe holds, less than one entry may
    Launch slowReader;
    slowReader.arguments = {"03-05-2024"};
    slowReader.nonBlockingOutput = true;
    slowReader.environment = {"NO87=" + longValue};
    slowReader.readOnceFull = true;
    const Ended full = run(slowReader);
    EXPECT_EQ(full.status, 0);
    EXPECT_TRUE(full.output == longValue + "\r\n" + kThreeLines) << full.output.size() << " bytes";

    // Failures injected into the writes to standard output alone (-P).
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace to inject failures with";
    TemporaryDirectory dir;
    const std::string file = dir.file("out");
    for (const char* injection : {"write:error=EINTR:when=1", "write:error=EAGAIN:when=1+2"}) {
        Launch l;
        l.arguments = {"03-05-2024"};
        l.outputPath = file.c_str();
        l.environment = {"NO87=x"};
        l.prefix = {
            "/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-P", file, "-e", std::string("inject=") + injection};
        const Ended r = run(l);
        EXPECT_EQ(r.status, 0) << injection;
        EXPECT_EQ(readAll(::open(file.c_str(), O_RDONLY)), "x\r\n" + kThreeLines) << injection;
    }
}

// Redirected, a run writes once: its lines (or its report) in one call, so
// that runs into one pipe or file never interleave their lines.
TEST(Process, ARedirectedRunWritesOnce) {
    if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace to count the writes with";
    TemporaryDirectory dir;
    const std::string file = dir.file("out");
    const std::string trace = dir.file("trace");
    for (const char* argument : {"03-05-2024", "HELLO"}) {
        Launch l;
        l.arguments = {argument};
        l.outputPath = file.c_str();
        l.prefix = {"/usr/bin/strace", "-f", "-qq", "-o", trace, "-P", file, "-e", "trace=write"};
        const Ended r = run(l);
        EXPECT_EQ(r.status, std::string(argument) == "HELLO" ? 5 : 0) << argument;
        const std::string calls = readAll(::open(trace.c_str(), O_RDONLY));
        std::size_t writes = 0;
        for (std::size_t at = calls.find("write("); at != std::string::npos; at = calls.find("write(", at + 1))
            ++writes;
        EXPECT_EQ(writes, 1u) << argument << ":\n" << calls;
        EXPECT_EQ(readAll(::open(file.c_str(), O_RDONLY)), runProgram({argument}).output) << argument;
    }
}

// The day that this process's own C library gives for TZ (unset when null).
std::string todayAsTyped(const char* zone) {
    if (zone != nullptr) {
        ::setenv("TZ", zone, 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char date[32];
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
    return date;
}

// Without a date the program names today as the zone in TZ has it, read by
// whichever C library it was built on, as this test's own reads it: set,
// unset (the system's zone), empty, a rule, a zone file's name, and no zone
// at all. Fourteen hours ahead of UTC and twelve behind, at least one of
// them is on another day than UTC at any moment. A run that spans midnight
// may name either day.
TEST(Process, TodayIsTheDayInTheZoneThatTzNames) {
    const char* zones[] = {nullptr,
                           "",
                           "UTC0",
                           "XYZ-14",
                           "ABC+12",
                           "<+1345>-13:45",
                           "Pacific/Kiritimati",
                           "Etc/GMT+12",
                           "Asia/Tokyo",
                           "America/Anchorage",
                           "No/Such_Zone",
                           ":/no/such/file",
                           "1234"};
    for (const char* zone : zones) {
        const std::string before = todayAsTyped(zone);
        Launch l;
        if (zone != nullptr) l.environment = {std::string("TZ=") + zone};
        const Ended today = run(l);
        const std::string after = todayAsTyped(zone);
        const std::string label = zone != nullptr ? zone : "(unset)";
        EXPECT_EQ(today.status, 0) << label;
        EXPECT_TRUE(today.output == runProgram({before}).output || today.output == runProgram({after}).output)
            << label << ": " << before << " by this C library, the program printed\n"
            << today.output;
    }
    ::unsetenv("TZ");
    ::tzset();
}

TEST(Process, AClosedPipeEndsTheProgramLikeAnyTool) {
    const Ended e = runProgram({"03-05-2024"}, nullptr, true);
    EXPECT_EQ(e.signal, SIGPIPE);
}

// A real processor trap: a floating-point division by zero with that
// exception unmasked. The report names the instruction and the status is 11.
// A processor that cannot trap on it (most ARM cores) leaves the fault to
// the services' own checks, which the number tests cover.
constexpr int kCannotTrap = 99;

[[gnu::noinline]] double divide(double dividend, double divisor) { return dividend / divisor; }

TEST(Process, ADivideErrorIsReportedAtItsInstruction) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        char program[] = "fastikal";
        char* argv[] = {program, nullptr};
        startUp(hostOperatingSystem(1, argv, nullptr));
        if (::feenableexcept(FE_DIVBYZERO) == -1) ::_exit(kCannotTrap);
        volatile double zero = 0;
        ::_exit(divide(1, zero) == 0 ? 100 : 101);
    }
    ::close(pipeFds[1]);
    const std::string output = readAll(pipeFds[0]);
    const Ended e = wait(pid);
    if (e.status == kCannotTrap) GTEST_SKIP() << "this processor does not trap on a division by zero";
    EXPECT_EQ(e.status, 11);
    expectDivisionReportedInside(output, reinterpret_cast<const void*>(&divide));
}

// ---- signals in a real process -----------------------------------------------

PosixOperatingSystem& posixLayer() {
    static char program[] = "fastikal";
    static char* argv[] = {program, nullptr};
    static PosixOperatingSystem os(1, argv, nullptr);
    return os;
}

// Runs `body` in a child with the run time started on the POSIX layer and
// standard output into a pipe.
Ended inStartedChild(void (*body)(), void (*before)() = nullptr) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        if (before != nullptr) before();
        startUp(posixLayer());
        body();
        ::_exit(100);
    }
    ::close(pipeFds[1]);
    const std::string output = readAll(pipeFds[0]);
    Ended e = wait(pid);
    e.output = output;
    return e;
}

// Sent to the thread itself: under qemu's user-mode emulation a SIGFPE
// sent to the process may reach one of the emulator's own threads, which
// then ends the process by SIGSEGV (about one run in a hundred). Sent so or
// by kill, the signal is no fault of an instruction, which is what counts.
TEST(ProcessSignals, AnArithmeticSignalSentByAnotherProcessIsNoDivideError) {
    const Ended e = inStartedChild([] { ::raise(SIGFPE); });
    EXPECT_EQ(e.signal, SIGFPE);
    EXPECT_EQ(e.output, "") << "no report";
}

TEST(ProcessSignals, ASignalIgnoredAtStartStaysIgnored) {
    const Ended e = inStartedChild(
        [] {
            struct sigaction now {};
            ::sigaction(SIGHUP, nullptr, &now);
            ::kill(::getpid(), SIGHUP);
            ::_exit(now.sa_handler == SIG_IGN ? 0 : 1);
        },
        [] { ::signal(SIGHUP, SIG_IGN); });
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.status, 0);
}

}  // namespace
