/*
 * Answers the run time's questions about its Windows host: the command tail, date, clock,
 * environment values and the text of a failed write's code. The tail is converted once, when the
 * object is built, and text for the run time goes through the console's code page, while failure
 * reasons are UTF-8. Environment values and reasons are handed out as pointers into the object's
 * own buffers, so a later call can overwrite them.
 */
#include "windows/windows_os.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "os/host.h"
#include "windows/windows_layer.h"

// GetConsoleCP gives 0 when it fails, as in a process with no console; the system's OEM code page
// then stands in.
UINT windows_layer::consoleCodePage() {
    const UINT cp = ::GetConsoleCP();
    return cp != 0 ? cp : ::GetOEMCP();
}

const wchar_t* commandTailOf(const wchar_t* commandLine) {
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') ++p;
        // An unclosed quote stops at the terminator instead, which leaves an empty tail. The blank
        // after the name is kept: "a b" /x gives " /x".
        if (*p == L'"') ++p;
        return p;
    }
    while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
    return p;
}

WindowsOperatingSystem::WindowsOperatingSystem() {
    const std::size_t n = toCodePage(windows_layer::consoleCodePage(),
                                     commandTailOf(::GetCommandLineW()),
                                     commandLine_.data(),
                                     commandLine_.size() - 1);
    // The conversion was given one byte less than the array holds, so n is at most the last index
    // and the carriage return fits even after a cut tail.
    commandLine_[n] = '\r';
}

SystemVersion WindowsOperatingSystem::version() { return {2, 10}; }

std::size_t WindowsOperatingSystem::dataAreaBytes() { return kDataAreaBytes; }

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
    // The application bit is masked off because the system has no message under it: 21 with bit 29
    // set is looked up as plain 21. A message too long for the buffer gives n = 0 and ends as
    // "unknown error".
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
    constexpr std::size_t kSlots = sizeof environment_ / sizeof environment_[0];
    constexpr std::size_t kNameRoom = sizeof EnvironmentValue::name;
    if (name.empty() || name.size() >= kNameRoom) return nullptr;
    std::size_t slot = 0;
    // Slots fill from the front and are not emptied, so the first blank name ends the search.
    while (slot < kSlots && environment_[slot].name[0] != '\0' && std::string_view(environment_[slot].name) != name) {
        ++slot;
    }
    // With four slots, a fifth name lands in slot 3 and overwrites the value that an earlier
    // pointer to that slot shows.
    if (slot == kSlots) slot = kSlots - 1;  // more names than the run asks for: the last slot is reused
    EnvironmentValue& e = environment_[slot];
    if (std::string_view(e.name) != name) {
        wchar_t wideName[kNameRoom] = {};
        std::copy(name.begin(), name.end(), wideName);
        // A value can be 32767 units long; what is kept is cut to the slot.
        static wchar_t wide[32768];
        const DWORD n = ::GetEnvironmentVariableW(wideName, wide, static_cast<DWORD>(std::size(wide)));
        e.found = n != 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        const std::size_t bytes = e.found && n < std::size(wide) ? toCodePage(windows_layer::consoleCodePage(),
                                                                              std::wstring_view(wide, n),
                                                                              reinterpret_cast<std::uint8_t*>(e.value),
                                                                              sizeof e.value - 1)
                                                                 : 0;
        e.value[bytes] = '\0';
        // The name is stored for an absent variable too, so asking again answers from the slot
        // without another system call.
        std::copy(name.begin(), name.end(), e.name);
        e.name[name.size()] = '\0';
    }
    return e.found ? e.value : nullptr;
}

long long WindowsOperatingSystem::milliseconds() { return static_cast<long long>(::GetTickCount64()); }

// Ended early by a control event, as a pause by a signal on POSIX.
void WindowsOperatingSystem::sleepMilliseconds(int ms) {
    HANDLE wakeUp = windows_layer::controlEventWakeUp();
    if (wakeUp == nullptr) {
        ::Sleep(static_cast<DWORD>(ms));
        return;
    }
    ::WaitForSingleObject(wakeUp, static_cast<DWORD>(ms));
    // An ending's handler runs here on the main thread, unless signals are held; then the pause
    // still ends early and the event stays recorded.
    windows_layer::deliverRecordedEvents();
}

OperatingSystem& hostOperatingSystem(int, char**, char**) {
    // Placed rather than a function-local static: no guard, no exit-time destructor.
    alignas(WindowsOperatingSystem) static unsigned char storage[sizeof(WindowsOperatingSystem)];
    // Each call builds a new object in the same storage, which would wipe the state of the one
    // before.
    return *new (storage) WindowsOperatingSystem();
}
