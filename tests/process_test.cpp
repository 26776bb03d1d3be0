// The built program as a process with redirected output: its bytes and its
// exit status; and a real divide error in a process on the POSIX layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/errors.h"
#include "runtime/platform.h"

namespace {

struct Ended {
    int status = -1;  // the exit status, or -1 when a signal ended it
    int signal = 0;
    std::string output;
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

std::string readAll(int fd) {
    std::string s;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) s.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
}

// Runs the program with standard input from /dev/null and standard output
// into a pipe, or into `outputPath` when one is given.
Ended runProgram(const std::vector<std::string>& arguments, const char* outputPath = nullptr,
                 bool closeReadEnd = false) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    if (closeReadEnd) ::close(pipeFds[0]);  // before the child exists: no reader at any time
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        const int out = outputPath != nullptr ? ::open(outputPath, O_WRONLY) : pipeFds[1];
        ::dup2(out, 1);
        if (!closeReadEnd) ::close(pipeFds[0]);
        std::vector<char*> argv{const_cast<char*>(FASTIKAL_BINARY)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(FASTIKAL_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string output = closeReadEnd ? "" : readAll(pipeFds[0]);
    Ended e = wait(pid);
    e.output = output;
    return e;
}

std::string maskAddress(const std::string& s) {
    return std::regex_replace(s, std::regex("address [0-9A-F]{4}:[0-9A-F]{4}\r\n"), "address XXXX:XXXX\r\n");
}

const std::string kSplitFailure =
    "\r\nIllegal function call in line No line number in module FASTIKAL at address XXXX:XXXX\r\n";

TEST(Process, RedirectedOutputIsExactBytesAndTheStatusSaysWhatHappened) {
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
        int status;
    };
    const Case cases[] = {
        {{"03-05-2024"},
         "Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII\r\n"
         "Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777\r\n"
         "(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)\r\n",
         0},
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

// The address names the statement of the date input that failed, and only
// that: it is the same in every run.
TEST(Process, TheAddressLiesInTheFailingStepAndIsTheSameEveryRun) {
    const Ended first = runProgram({"HELLO"});
    const Ended second = runProgram({"HELLO"});
    EXPECT_EQ(first.output, second.output);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first.output, m, std::regex("address ([0-9A-F]{4}):([0-9A-F]{4})")));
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

TEST(Process, OutputThatCannotBeWrittenIsADiskFull) {
    for (const char* argument : {"03-05-2024", "HELLO"}) {
        const Ended e = runProgram({argument}, "/dev/full");
        EXPECT_EQ(e.status, 61) << argument;  // the report itself cannot be written either
    }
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
    std::smatch m;
    ASSERT_TRUE(std::regex_match(output,
                                 m,
                                 std::regex("\r\nDivision by zero in line No line number in module FASTIKAL at "
                                            "address ([0-9A-F]{4}):([0-9A-F]{4})\r\n")))
        << output;
    const unsigned long offset = std::stoul(m[1].str() + m[2].str(), nullptr, 16);
    const auto function = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&divide) -
                                                     reinterpret_cast<std::uintptr_t>(imageStart()));
    EXPECT_GE(offset, function);
    EXPECT_LT(offset, function + 256);
}

}  // namespace
