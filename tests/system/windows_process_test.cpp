// The built program as a Windows process with redirected output: its bytes
// and its exit status; and this test program as a child that starts the run
// time on the Windows layer: the console, control events, a break and a
// real divide error.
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
#include "runtime/run_time_error.h"
#include "trap_report.h"
#include "windows/windows_layer.h"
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
        {L"fastikal 03-05-2024 ", kThreeLines, 0},  // the blank that cmd leaves before "> out.txt"
        // Look-alikes of digits and dashes are no digits and dashes: no
        // dash in the tail, as the Linux build reads the same characters.
        {L"fastikal \uFF11\uFF12\uFF0D\uFF12\uFF15\uFF0D\uFF12\uFF10\uFF12\uFF13", kSplitFailure, 5},
        {L"fastikal 3\u22125\u22122024", kSplitFailure, 5},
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

// --help ends with this system's own lines, within 80 columns as every line
// of it: the exit code of a break, and where the README is.
TEST(WindowsProcess, HelpEndsWithTheLinesOfThisSystem) {
    const Ended e = run(L"fastikal --help");
    EXPECT_EQ(e.status, 0U);
    EXPECT_EQ(e.output,
              kUsageLines +
                  "Ctrl-C or Ctrl-Break: 0xC000013A, the exit code of any program Ctrl-C ends.\r\n"
                  "More: README.txt beside fastikal.exe\r\n");
    EXPECT_LE(widestLine(e.output), 80U);
}

// cmd leaves the blank before a redirection in the command tail: the file
// holds the three lines of 2024, not of the year 24.
TEST(WindowsProcess, ARedirectionFromCmdKeepsTheYear) {
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0U);
    ASSERT_NE(::GetTempFileNameW(folder, L"fk", 0, path), 0U);
    wchar_t system[MAX_PATH];
    ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0U);
    const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    const Ended e = run(cmd, L"cmd /c \"\"" + fastikalPath() + L"\" 03-05-2024 > \"" + path + L"\"\"");
    EXPECT_EQ(e.status, 0U);
    HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(readAll(file), kThreeLines);
    ::DeleteFileW(path);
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

// The environment reaches the program in the code page of the command
// tail: here the OEM code page, as a process without a console has no
// console code page.
TEST(WindowsProcess, TheEnvironmentIsReadInTheCodePageOfTheTail) {
    ::SetEnvironmentVariableW(L"NO87", L"caf\u00E9");
    const Ended e = run(L"fastikal 03-05-2024");
    ::SetEnvironmentVariableW(L"NO87", nullptr);
    std::uint8_t value[8];
    const std::size_t n = toCodePage(::GetOEMCP(), L"caf\u00E9", value, sizeof value);
    EXPECT_EQ(e.output, std::string(reinterpret_cast<const char*>(value), n) + "\r\n" + kThreeLines);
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
    static WindowsOperatingSystem os;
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

// A run on a console that another run holds changes none of its modes and
// places nothing: no keyboard, plain lines. The child is the second run on
// a console in the tmux test; alone, a run holds its console.
TEST(WindowsLayer, ASecondRunOnTheConsoleLeavesItToTheFirst) {
    if (isChildFor("second")) {
        const bool leftAlone = !windows_layer::holdsConsole() && operatingSystem().takeKeyboard(kStandardInput) != 0;
        ::ExitProcess(leftAlone ? 0 : 1);
    }
    EXPECT_TRUE(windows_layer::holdsConsole());
}

// A console control event comes on a thread of the system's: that thread
// only records it, and the ending (which puts the console back) runs on the
// main thread, at its next call into the layer, never during one, and not
// while it holds signals back. The child's ending says on which thread it
// ran: 40 on the main thread, 41 on another.
DWORD mainThread = 0;
void endOnWhichThread(const SignalEvent&) { ::ExitProcess(::GetCurrentThreadId() == mainThread ? 40 : 41); }

DWORD WINAPI closeTheConsole(void*) {
    windows_layer::onControlEvent(CTRL_CLOSE_EVENT);
    return 0;
}

TEST(WindowsLayer, AControlEventEndsTheRunOnTheMainThread) {
    if (isChildFor("close")) {
        OperatingSystem& os = operatingSystem();
        mainThread = ::GetCurrentThreadId();
        os.catchSignal(SignalKind::hangUp, endOnWhichThread);
        // Held back as the put-back holds it: the long pause ends for the
        // event, and the ending waits for the release.
        os.holdSignals();
        ::CreateThread(nullptr, 0, closeTheConsole, nullptr, 0, nullptr);
        os.sleepMilliseconds(30000);
        os.releaseSignals();
        ::ExitProcess(42);  // never delivered
    }
    const Ended e = runChild(L"close", L"AControlEventEndsTheRunOnTheMainThread");
    EXPECT_EQ(e.status, 40U);
}

TEST(WindowsLayer, AControlEventDuringAPauseEndsTheRunOnTheMainThread) {
    if (isChildFor("close in a pause")) {
        OperatingSystem& os = operatingSystem();
        mainThread = ::GetCurrentThreadId();
        os.catchSignal(SignalKind::hangUp, endOnWhichThread);
        ::CreateThread(nullptr, 0, closeTheConsole, nullptr, 0, nullptr);
        for (int i = 0; i < 300; ++i) os.sleepMilliseconds(100);  // each ends early once the event is in
        ::ExitProcess(42);
    }
    const Ended e = runChild(L"close in a pause", L"AControlEventDuringAPauseEndsTheRunOnTheMainThread");
    EXPECT_EQ(e.status, 40U);
}

TEST(WindowsLayer, ABreakEndsWithTheExitCodeOfAControlC) {
    if (isChildFor("break")) raiseRunTimeError(error_numbers::kBreak);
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
