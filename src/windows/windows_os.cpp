#include "windows/windows_os.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>

#include "runtime/platform.h"
#include "windows/windows_layer.h"

UINT windows_layer::consoleCodePage() {
    const UINT cp = ::GetConsoleCP();
    return cp != 0 ? cp : ::GetOEMCP();
}

const wchar_t* commandTailOf(const wchar_t* commandLine) {
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') ++p;
        if (*p == L'"') ++p;
        return p;
    }
    while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
    return p;
}

WindowsOperatingSystem::WindowsOperatingSystem(char** envp) : environment_(envp) {
    const wchar_t* tail = commandTailOf(::GetCommandLineW());
    // Each character takes at most two bytes in an OEM code page.
    char bytes[2 * kCommandLineAreaBytes];
    const int tailLength = static_cast<int>(std::min<std::size_t>(std::wcslen(tail), kCommandLineAreaBytes));
    const int n = ::WideCharToMultiByte(
        windows_layer::consoleCodePage(), 0, tail, tailLength, bytes, sizeof bytes, nullptr, nullptr);
    const std::size_t kept = std::min<std::size_t>(n > 0 ? static_cast<std::size_t>(n) : 0, commandLine_.size() - 1);
    std::memcpy(commandLine_.data(), bytes, kept);
    commandLine_[kept] = '\r';
}

SystemVersion WindowsOperatingSystem::version() { return {2, 10}; }

std::size_t WindowsOperatingSystem::dataAreaBytes() { return 64 * 1024; }

const CommandLineArea& WindowsOperatingSystem::commandLineArea() { return commandLine_; }

SystemDate WindowsOperatingSystem::today() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay};
}

bool WindowsOperatingSystem::inForeground(int fd) { return isTerminal(fd); }

WriteFailure WindowsOperatingSystem::kindOfFailure(int code) { return windowsWriteFailure(code); }

std::string_view WindowsOperatingSystem::failureReason(int code) {
    // In UTF-8, as the line on standard error is written: the system's
    // own code page would come out garbled beyond ASCII.
    wchar_t wide[sizeof reason_ / 2];
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr,
                                     static_cast<DWORD>(code & ~kApplicationErrorBit),
                                     0,
                                     wide,
                                     static_cast<DWORD>(std::size(wide)),
                                     nullptr);
    const int bytes =
        n == 0
            ? 0
            : ::WideCharToMultiByte(
                  CP_UTF8, 0, wide, static_cast<int>(n), reason_, static_cast<int>(sizeof reason_), nullptr, nullptr);
    std::string_view reason(reason_, bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
    // One line, without the message's own full stop.
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' || reason.back() == ' ')) {
        reason.remove_suffix(1);
    }
    return reason.empty() ? std::string_view("unknown error") : reason;
}

const char* WindowsOperatingSystem::environmentValue(std::string_view name) {
    if (environment_ == nullptr || name.empty()) return nullptr;
    // Windows names are the same in any case.
    for (char** entry = environment_; *entry != nullptr; ++entry) {
        const char* e = *entry;
        if (::_strnicmp(e, name.data(), name.size()) == 0 && e[name.size()] == '=') return e + name.size() + 1;
    }
    return nullptr;
}

long long WindowsOperatingSystem::milliseconds() { return static_cast<long long>(::GetTickCount64()); }

void WindowsOperatingSystem::sleepMilliseconds(int ms) { ::Sleep(static_cast<DWORD>(ms)); }

const char* defaultPrinterPath() { return "PRN"; }

OperatingSystem& hostOperatingSystem(int, char**, char** envp) {
    // Placed rather than a function-local static: no guard, no exit-time destructor.
    alignas(WindowsOperatingSystem) static unsigned char storage[sizeof(WindowsOperatingSystem)];
    return *new (storage) WindowsOperatingSystem(envp);
}
