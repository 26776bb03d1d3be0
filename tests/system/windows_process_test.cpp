// The built program as a Windows process with redirected output: its bytes
// and its exit status; the command tail as the raw command line gives it;
// the write failures' errors; and a real divide error on the Windows layer.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "console/console.h"
#include "example_lines.h"
#include "runtime/errors.h"
#include "runtime/run_time_error.h"
#include "trap_report.h"
#include "windows/windows_os.h"

namespace {

struct Ended {
    DWORD status = 0xFFFFFFFF;
    std::string output;
    std::string errors;  // standard error
};

std::wstring thisProgram() {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return {self, n};
}

// fastikal.exe lies beside the test program.
std::wstring fastikalPath() {
    const std::wstring self = thisProgram();
    return self.substr(0, self.find_last_of(L"\\/") + 1) + L"fastikal.exe";
}

// Runs the program with `commandLine` (its name and its tail as typed),
// standard input from NUL and standard output into a pipe, or into the
// handle given.
std::string readAll(HANDLE from) {
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &n, nullptr) != 0 && n > 0) bytes.append(buffer, n);
    ::CloseHandle(from);
    return bytes;
}

Ended run(const std::wstring& program, const std::wstring& commandLine, HANDLE output = nullptr) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outputRead = nullptr;
    HANDLE outputWrite = output;
    HANDLE errorRead = nullptr;
    HANDLE errorWrite = nullptr;
    if (output == nullptr && ::CreatePipe(&outputRead, &outputWrite, &inherit, 0) == 0) return {};
    if (::CreatePipe(&errorRead, &errorWrite, &inherit, 0) == 0) return {};
    HANDLE in =
        ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = outputWrite;
    start.hStdError = errorWrite;
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine;
    const BOOL started =
        ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
    ::CloseHandle(in);
    ::CloseHandle(errorWrite);
    if (output == nullptr) ::CloseHandle(outputWrite);
    Ended e;
    if (outputRead != nullptr) e.output = readAll(outputRead);
    e.errors = readAll(errorRead);
    if (started == 0) return e;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::GetExitCodeProcess(process.hProcess, &e.status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return e;
}

Ended run(const std::wstring& commandLine, HANDLE output = nullptr) { return run(fastikalPath(), commandLine, output); }

TEST(WindowsProcess, RedirectedOutputIsExactBytesAndTheStatusSaysWhatHappened) {
    struct Case {
        std::wstring commandLine;
        std::string output;
        DWORD status;
    };
    const Case cases[] = {
        {L"fastikal 03-05-2024", kThreeLines, 0},
        // The README's other examples, reckoned by hand: eight days to the
        // Kalends of January counted inclusively; the Nones of January.
        {L"fastikal 12-25-2023",
         "Hodie: a.d. VIII Kal. Ian., a.u.c. MMDCCLXXVI\r\n"
         "Anglicus Lingua: 8th day before Jan., From Rome's Founding 2776\r\n"
         "(Invicem, [Anglicus] Christianus: December 25th, Anno Domini 2023)\r\n",
         0},
        {L"fastikal 1-5-2024",
         "Hodie: Non. Ian., a.u.c. MMDCCLXXVII\r\n"
         "Anglicus Lingua: The Nones of Jan., From Rome's Founding 2777\r\n"
         "(Invicem, [Anglicus] Christianus: January 5th, Anno Domini 2024)\r\n",
         0},
        {L"\"C:\\Program Files\\fastikal.exe\" 03-05-2024", kThreeLines, 0},  // a quoted name with a blank
        {L"fastikal.exe HELLO", kSplitFailure, 5},
        {L"fastikal 12252023", kSplitFailure, 5},
        {L"fastikal 12-25", kSplitFailure, 5},
        {L"fastikal 1E39-1-2024", "\r\nOverflow in line No line number in module FASTIKAL at address XXXX:XXXX\r\n", 6},
        // The tail is taken as typed, quotes and all (as the POSIX build
        // shows for the same tail): no month, and the year read as 024".
        {L"fastikal \"3-5-2024\"",
         "Hodie: , a.u.c. DCCLXXVII\r\nAnglicus Lingua: , From Rome's Founding 777\r\n"
         "(Invicem, [Anglicus] Christianus:  5th, Anno Domini 24)\r\n",
         0},
    };
    for (const Case& c : cases) {
        const Ended e = run(c.commandLine);
        const std::string name(c.commandLine.begin(), c.commandLine.end());
        EXPECT_EQ(e.status, c.status) << name;
        EXPECT_EQ(maskAddress(e.output), c.output) << name;
    }
}

// Without a date: today's, from the system's local date, as three lines.
TEST(WindowsProcess, WithoutADateTodayIsNamed) {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    const Ended e = run(L"fastikal");
    EXPECT_EQ(e.status, 0U);
    EXPECT_TRUE(std::regex_match(e.output,
                                 std::regex("(Hodie: [^\r\n]*\r\n)(Anglicus Lingua: [^\r\n]*\r\n)"
                                            "(\\(Invicem, [^\r\n]*\\)\r\n)")))
        << e.output;
    EXPECT_NE(e.output.find("Anno Domini " + std::to_string(now.wYear) + ")"), std::string::npos) << e.output;
}

TEST(WindowsProcess, TheAddressIsTheSameEveryRun) {
    const Ended first = run(L"fastikal HELLO");
    const Ended second = run(L"fastikal HELLO");
    EXPECT_EQ(first.status, 5U);
    EXPECT_EQ(first.output, second.output);
    EXPECT_NE(maskAddress(first.output), first.output);
}

TEST(WindowsProcess, OutputIntoAReadOnlyHandleIsPermissionDenied) {
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0U);
    ASSERT_NE(::GetTempFileNameW(folder, L"fk", 0, path), 0U);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readOnly =
        ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    for (const wchar_t* line : {L"fastikal 03-05-2024", L"fastikal HELLO"}) {
        const Ended e = run(line, readOnly);
        EXPECT_EQ(e.status, 70U);  // the report cannot be written either
        // Standard error says why, in the system's words after the message.
        EXPECT_TRUE(std::regex_match(e.errors, std::regex("fastikal: Permission denied: [^\r\n]+\r?\n"))) << e.errors;
    }
    ::CloseHandle(readOnly);
    ::DeleteFileW(path);
}

TEST(WindowsLayer, EachWriteFailureRaisesItsDeviceError) {
    const struct {
        int code;
        int error;
    } cases[] = {
        {ERROR_NOT_READY, 24},
        {ERROR_NOT_READY | kApplicationErrorBit, 71},  // a disk, not a character device
        {ERROR_WRITE_FAULT, 25},
        {ERROR_GEN_FAILURE, 25},
        {ERROR_OUT_OF_PAPER, 27},
        {ERROR_BAD_UNIT, 68},
        {ERROR_DEV_NOT_EXIST, 68},
        {ERROR_WRITE_PROTECT, 70},
        {ERROR_SHARING_VIOLATION, 70},
        {ERROR_LOCK_VIOLATION, 70},
        {ERROR_ACCESS_DENIED, 70},
        {ERROR_DISK_FULL, 61},
        {ERROR_HANDLE_DISK_FULL, 61},
        {ERROR_UNRECOGNIZED_MEDIA, 72},
        {ERROR_NO_DATA, 57},  // a pipe whose reader has gone
        {ERROR_INVALID_HANDLE, 57},
    };
    for (const auto& c : cases) EXPECT_EQ(writeFailureError(windowsWriteFailure(c.code)), 0x1000 + c.error) << c.code;
}

TEST(WindowsLayer, TheTailFollowsTheProgramNameAsTyped) {
    const struct {
        const wchar_t* commandLine;
        const wchar_t* tail;
    } cases[] = {
        {L"fastikal 03-05-2024", L" 03-05-2024"},
        {L"fastikal", L""},
        {L"fastikal\t 1-1-2000  ", L"\t 1-1-2000  "},
        {L"\"C:\\My Tools\\fastikal.exe\" 3-5-2024", L" 3-5-2024"},
        {L"\"C:\\My Tools\\fastikal.exe\"3-5-2024", L"3-5-2024"},  // nothing between them
        {L"fastikal \"a b\" c", L" \"a b\" c"},                    // no quote removed, no re-quoting
        {L"\"unclosed", L""},
    };
    for (const auto& c : cases) EXPECT_STREQ(commandTailOf(c.commandLine), c.tail);
}

// A real divide error: the report names the instruction and the status is 11.
[[gnu::noinline]] int divide(int dividend, int divisor) {
    int quotient = dividend;
    // Out of the compiler's sight, so that the processor itself traps.
    asm volatile("cltd\n\tidivl %1" : "+a"(quotient) : "r"(divisor) : "edx");
    return quotient;
}

// This test program again, in a child that starts the run time on the
// Windows layer and then does what `step` names.
Ended runChild(const wchar_t* step, const wchar_t* test) {
    ::SetEnvironmentVariableW(L"FASTIKAL_CHILD_STEP", step);
    Ended e = run(thisProgram(), std::wstring(L"fastikal_tests --gtest_filter=WindowsLayer.") + test);
    ::SetEnvironmentVariableW(L"FASTIKAL_CHILD_STEP", nullptr);
    return e;
}

// In the child: true when this run is the child for `step`.
bool isChildFor(const char* step) {
    const char* s = std::getenv("FASTIKAL_CHILD_STEP");
    if (s == nullptr || std::strcmp(s, step) != 0) return false;
    static char* environment[] = {nullptr};
    static WindowsOperatingSystem os(environment);
    startUp(os);
    return true;
}

// Text for a terminal is UTF-8, here Θ (code page 437's 0xE9) split across
// two writes: a console is handed the character, anything else the bytes.
// The console half runs in the tmux test, which starts this child there.
TEST(WindowsLayer, TerminalTextIsCharactersOnAConsoleAndBytesElsewhere) {
    if (isChildFor("glyphs")) {
        OperatingSystem& os = operatingSystem();
        const std::uint8_t first[] = {'a', 'b', 0xCE};
        const std::uint8_t second[] = {0x98, 'c', 'd', '\r', '\n'};
        const bool written = os.writeAll(kStandardOutput, first, sizeof first) == 0 &&
                             os.writeAll(kStandardOutput, second, sizeof second) == 0;
        ::ExitProcess(written ? 0 : 1);
    }
    const Ended e = runChild(L"glyphs", L"TerminalTextIsCharactersOnAConsoleAndBytesElsewhere");
    EXPECT_EQ(e.status, 0U);
    EXPECT_NE(e.output.find("ab\xCE\x98"
                            "cd\r\n"),
              std::string::npos)
        << e.output;
}

TEST(WindowsLayer, ABreakEndsWithTheExitCodeOfAControlC) {
    if (isChildFor("break")) raiseRunTimeError(errors::kBreak);
    const Ended e = runChild(L"break", L"ABreakEndsWithTheExitCodeOfAControlC");
    EXPECT_EQ(e.status, 0xC000013AU);  // so that a calling batch file stops too
    EXPECT_NE(e.output.find("*Break*"), std::string::npos) << e.output;
}

TEST(WindowsLayer, ADivideErrorIsReportedAtItsInstruction) {
    if (isChildFor("divide")) {
        volatile int zero = 0;
        ::ExitProcess(divide(1, zero) == 0 ? 100 : 101);
    }
    const Ended e = runChild(L"divide", L"ADivideErrorIsReportedAtItsInstruction");
    const std::string& output = e.output;

    EXPECT_EQ(e.status, 11U);
    expectDivisionReportedInside(output, reinterpret_cast<const void*>(&divide));
}

}  // namespace
