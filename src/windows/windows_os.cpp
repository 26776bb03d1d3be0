#include "windows/windows_os.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>

#include "os/host.h"

namespace {

// What Windows gives a program that a console control event ended, so a
// calling batch file sees a break as it would for any other program.
constexpr UINT kControlCExitCode = 0xC000013A;
constexpr int kFirstFileDescriptor = 3;
constexpr int kMostOpenFiles = 8;
constexpr int kMostEndingWaitMs = 4000;

HANDLE files[kMostOpenFiles];

HANDLE handleOf(int fd) {
    if (fd == kStandardInput) return ::GetStdHandle(STD_INPUT_HANDLE);
    if (fd == kStandardOutput) return ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (fd == 2) return ::GetStdHandle(STD_ERROR_HANDLE);
    const int k = fd - kFirstFileDescriptor;
    if (k < 0 || k >= kMostOpenFiles || files[k] == nullptr) return INVALID_HANDLE_VALUE;
    return files[k];
}

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// Whether a standard handle is a console: asked once each, since it cannot
// change during the run, and every write would ask again.
std::atomic<int> standardConsole[3] = {-1, -1, -1};
bool standardIsConsole(int fd) {
    int known = standardConsole[fd].load();
    if (known < 0) {
        known = isConsole(handleOf(fd)) ? 1 : 0;
        standardConsole[fd].store(known);
    }
    return known == 1;
}

UINT consoleCodePage() {
    const UINT cp = ::GetConsoleCP();
    return cp != 0 ? cp : ::GetOEMCP();
}

// What a caught event goes to. Console control events arrive on a thread of
// their own, so the table is read there with atomics.
std::atomic<SignalHandler> handlers[kSignalKinds];
bool controlHandlerInstalled = false;
PVOID trapHandler = nullptr;
// Events that came while held back, one bit per kind, and how deep the
// holds nest.
std::atomic<int> holds{0};
std::atomic<unsigned> heldBack{0};

// Set with every break, so that a wait for a key ends with it as a read
// interrupted by SIGINT does on POSIX.
HANDLE breakEvent = nullptr;

void deliverNow(SignalKind kind) {
    if (const SignalHandler h = handlers[static_cast<int>(kind)].load(); h != nullptr) {
        h(SignalEvent{kind, ArithmeticFault::other, nullptr});
    }
    if (kind == SignalKind::interrupt && breakEvent != nullptr) ::SetEvent(breakEvent);
}

void deliverHeldBack() {
    const unsigned pending = heldBack.exchange(0);
    for (int k = 0; k < kSignalKinds; ++k) {
        if ((pending & (1U << k)) != 0) deliverNow(static_cast<SignalKind>(k));
    }
}

// Now, or once the holds are released. Whoever sees the holds at zero after
// the event is noted delivers it, so none is lost and none comes twice.
void deliver(SignalKind kind) {
    heldBack.fetch_or(1U << static_cast<int>(kind));
    if (holds.load() == 0) deliverHeldBack();
}

// The system ends the process once the handler of these events returns.
// Delivered at once, the handler ends the program itself and never comes
// back here; held back, it runs on the thread that releases the holds, and
// this one waits (a few seconds at most, all that the system grants) so that
// the console is put back before the end.
BOOL endingEvent(SignalKind kind) {
    if (handlers[static_cast<int>(kind)].load() == nullptr) return FALSE;
    deliver(kind);
    ::Sleep(kMostEndingWaitMs);
    return TRUE;
}

BOOL WINAPI onControlEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (handlers[static_cast<int>(SignalKind::interrupt)].load() == nullptr) return FALSE;
            deliver(SignalKind::interrupt);
            return TRUE;
        case CTRL_CLOSE_EVENT:  // the console window is going: a hang-up
            return endingEvent(SignalKind::hangUp);
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return endingEvent(SignalKind::terminate);
        default:
            return FALSE;
    }
}

LONG WINAPI onException(EXCEPTION_POINTERS* info) {
    ArithmeticFault fault = ArithmeticFault::other;
    switch (info->ExceptionRecord->ExceptionCode) {
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            fault = ArithmeticFault::integerDivide;
            break;
        case EXCEPTION_INT_OVERFLOW:
            fault = ArithmeticFault::integerOverflow;
            break;
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
            fault = ArithmeticFault::floatDivide;
            break;
        case EXCEPTION_FLT_OVERFLOW:
            fault = ArithmeticFault::floatOverflow;
            break;
        case EXCEPTION_FLT_INVALID_OPERATION:
            fault = ArithmeticFault::floatInvalid;
            break;
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_STACK_CHECK:
            break;
        default:
            return EXCEPTION_CONTINUE_SEARCH;  // not a trap: C++ exceptions and faults go on
    }
    const SignalHandler h = handlers[static_cast<int>(SignalKind::arithmetic)].load();
    if (h == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    h(SignalEvent{SignalKind::arithmetic, fault, info->ExceptionRecord->ExceptionAddress});
    return EXCEPTION_CONTINUE_SEARCH;
}

bool anyControlHandler() {
    constexpr SignalKind kControlKinds[] = {SignalKind::interrupt, SignalKind::hangUp, SignalKind::terminate};
    return std::ranges::any_of(kControlKinds,
                               [](SignalKind k) { return handlers[static_cast<int>(k)].load() != nullptr; });
}

}  // namespace

WriteFailure windowsWriteFailure(int code) {
    switch (code) {
        case ERROR_NOT_READY:
            return WriteFailure::deviceTimeout;
        case ERROR_NOT_READY | kApplicationErrorBit:
            return WriteFailure::diskNotReady;
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
            return WriteFailure::deviceFault;
        case ERROR_OUT_OF_PAPER:
            return WriteFailure::outOfPaper;
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
            return WriteFailure::deviceUnavailable;
        case ERROR_WRITE_PROTECT:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_ACCESS_DENIED:
            return WriteFailure::permissionDenied;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return WriteFailure::diskFull;
        case ERROR_UNRECOGNIZED_MEDIA:
            return WriteFailure::diskMedia;
        default:
            return WriteFailure::deviceIo;
    }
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
    const int n = ::WideCharToMultiByte(consoleCodePage(), 0, tail, tailLength, bytes, sizeof bytes, nullptr, nullptr);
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

bool WindowsOperatingSystem::isTerminal(int fd) { return fd >= 0 && fd <= 2 && standardIsConsole(fd); }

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

namespace {

// The length of the longest start of `bytes` that ends on a whole UTF-8
// sequence; what follows it waits for the rest of its sequence.
std::size_t wholeUtf8(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t back = 1; back <= 3 && back <= count; ++back) {
        const std::uint8_t b = bytes[count - back];
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > back ? count - back : count;
    }
    return count;
}

}  // namespace

int WindowsOperatingSystem::writeConsoleText(int fd, HANDLE h, const std::uint8_t* bytes, std::size_t count) {
    ConsoleText& text = consoleText_[fd];
    while (count > 0) {
        std::uint8_t utf8[sizeof ConsoleText::pending + 512];
        std::memcpy(utf8, text.pending, text.count);
        const std::size_t taken = std::min(count, sizeof utf8 - text.count);
        std::memcpy(utf8 + text.count, bytes, taken);
        const std::size_t total = text.count + taken;
        const std::size_t whole = wholeUtf8(utf8, total);
        text.count = total - whole;
        std::memcpy(text.pending, utf8 + whole, text.count);
        bytes += taken;
        count -= taken;
        wchar_t wide[sizeof utf8];
        const int n = ::MultiByteToWideChar(CP_UTF8,
                                            0,
                                            reinterpret_cast<const char*>(utf8),
                                            static_cast<int>(whole),
                                            wide,
                                            static_cast<int>(sizeof utf8));
        for (int done = 0; done < n;) {
            DWORD written = 0;
            if (::WriteConsoleW(h, wide + done, static_cast<DWORD>(n - done), &written, nullptr) == 0) {
                return static_cast<int>(::GetLastError());
            }
            if (written == 0) return ERROR_HANDLE_DISK_FULL;
            done += static_cast<int>(written);
        }
    }
    return 0;
}

int WindowsOperatingSystem::writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    HANDLE h = handleOf(fd);
    // A console shows UTF-16: the text for a terminal, which is UTF-8, is
    // handed to it as such rather than read in the console's code page.
    if (isTerminal(fd)) return writeConsoleText(fd, h, bytes, count);
    while (count > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1U << 30));
        DWORD written = 0;
        if (::WriteFile(h, bytes, chunk, &written, nullptr) == 0) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_NOT_READY && ::GetFileType(h) != FILE_TYPE_CHAR) {
                return static_cast<int>(code) | kApplicationErrorBit;
            }
            return static_cast<int>(code);
        }
        if (written == 0) return ERROR_HANDLE_DISK_FULL;
        bytes += written;
        count -= written;
    }
    return 0;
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

TerminalSize WindowsOperatingSystem::terminalSize(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(handleOf(fd), &info) == 0) return {0, 0};
    return {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

// A console's output handle answers nothing: keys come from its input only.
bool WindowsOperatingSystem::canRead(int) { return false; }

int WindowsOperatingSystem::takeKeyboard(int fd) {
    if (fd != kStandardInput) return ERROR_INVALID_HANDLE;
    HANDLE in = handleOf(fd);
    SavedMode& saved = modes_[fd];
    if (!saved.saved) {
        DWORD mode = 0;
        if (::GetConsoleMode(in, &mode) == 0) return static_cast<int>(::GetLastError());
        saved.mode = mode;
        saved.saved = true;
    }
    // Single keys, no echo; Ctrl-C stays a control event.
    const DWORD keys =
        (saved.mode | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    if (::SetConsoleMode(in, keys) == 0) return static_cast<int>(::GetLastError());
    // wine keeps its terminal in line mode until the input is first waited on.
    ::WaitForSingleObject(in, 0);
    return 0;
}

void WindowsOperatingSystem::restoreTerminals() {
    for (int fd = 0; fd < 2; ++fd) {
        if (modes_[fd].saved) ::SetConsoleMode(handleOf(fd), modes_[fd].mode);
    }
}

KeyRead WindowsOperatingSystem::readKey(int fd, int timeoutMs, std::uint8_t& key) {
    if (keys_.repeatsLeft > 0) {
        --keys_.repeatsLeft;
        key = keys_.byte;
        return KeyRead::key;
    }
    HANDLE in = handleOf(fd);
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        DWORD wait = INFINITE;
        if (timeoutMs >= 0) {
            const ULONGLONG now = ::GetTickCount64();
            wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        const HANDLE waitFor[2] = {in, breakEvent};
        const DWORD ready = ::WaitForMultipleObjects(breakEvent != nullptr ? 2 : 1, waitFor, FALSE, wait);
        if (ready == WAIT_TIMEOUT || ready == WAIT_OBJECT_0 + 1) return KeyRead::none;
        if (ready != WAIT_OBJECT_0) return KeyRead::endOfInput;
        INPUT_RECORD record{};
        DWORD n = 0;
        if (::ReadConsoleInputW(in, &record, 1, &n) == 0) return KeyRead::endOfInput;
        if (n == 0 || record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
        if (k.bKeyDown == 0 || k.uChar.UnicodeChar == 0) continue;  // releases, Shift, Alt and the like
        char byte = 0;
        if (::WideCharToMultiByte(consoleCodePage(), 0, &k.uChar.UnicodeChar, 1, &byte, 1, nullptr, nullptr) != 1) {
            continue;
        }
        // A held key repeats at most this often from one event.
        constexpr int kMostRepeats = 16;
        keys_.byte = static_cast<std::uint8_t>(byte);
        keys_.repeatsLeft = std::clamp<int>(k.wRepeatCount, 1, kMostRepeats) - 1;
        key = keys_.byte;
        return KeyRead::key;
    }
}

void WindowsOperatingSystem::discardInput(int fd) {
    keys_.repeatsLeft = 0;
    ::FlushConsoleInputBuffer(handleOf(fd));
}

void WindowsOperatingSystem::giveBackKeys(int fd, const std::uint8_t* keys, std::size_t count) {
    HANDLE in = handleOf(fd);
    const UINT cp = consoleCodePage();
    for (std::size_t i = 0; i < count; ++i) {
        wchar_t ch = 0;
        const char byte = static_cast<char>(keys[i]);
        if (::MultiByteToWideChar(cp, 0, &byte, 1, &ch, 1) != 1) continue;
        INPUT_RECORD press[2]{};
        for (int down = 0; down < 2; ++down) {
            press[down].EventType = KEY_EVENT;
            press[down].Event.KeyEvent.bKeyDown = down == 0 ? TRUE : FALSE;
            press[down].Event.KeyEvent.wRepeatCount = 1;
            press[down].Event.KeyEvent.uChar.UnicodeChar = ch;
        }
        DWORD written = 0;
        if (::WriteConsoleInputW(in, press, 2, &written) == 0) return;
    }
}

long long WindowsOperatingSystem::milliseconds() { return static_cast<long long>(::GetTickCount64()); }

void WindowsOperatingSystem::sleepMilliseconds(int ms) { ::Sleep(static_cast<DWORD>(ms)); }

int WindowsOperatingSystem::openForAppend(const char* path, bool mayCreate) {
    int k = 0;
    while (k < kMostOpenFiles && files[k] != nullptr) ++k;
    if (k == kMostOpenFiles) return -ERROR_TOO_MANY_OPEN_FILES;
    const DWORD disposition = mayCreate ? OPEN_ALWAYS : OPEN_EXISTING;
    HANDLE h = ::CreateFileA(path,
                             FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr,
                             disposition,
                             FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return -static_cast<int>(::GetLastError());
    files[k] = h;
    return kFirstFileDescriptor + k;
}

void WindowsOperatingSystem::closeFile(int fd) {
    const int k = fd - kFirstFileDescriptor;
    if (k < 0 || k >= kMostOpenFiles || files[k] == nullptr) return;
    ::CloseHandle(files[k]);
    files[k] = nullptr;
}

bool WindowsOperatingSystem::catchSignal(SignalKind kind, SignalHandler handler) {
    switch (kind) {
        case SignalKind::interrupt:
        case SignalKind::hangUp:
        case SignalKind::terminate:
            if (breakEvent == nullptr) breakEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
            handlers[static_cast<int>(kind)].store(handler);
            if (!controlHandlerInstalled) controlHandlerInstalled = ::SetConsoleCtrlHandler(onControlEvent, TRUE) != 0;
            return controlHandlerInstalled;
        case SignalKind::arithmetic:
            handlers[static_cast<int>(kind)].store(handler);
            if (trapHandler == nullptr) trapHandler = ::AddVectoredExceptionHandler(1, onException);
            return trapHandler != nullptr;
        default:
            return false;  // no such signal here: a failed write says so instead
    }
}

void WindowsOperatingSystem::holdSignals() { holds.fetch_add(1); }

void WindowsOperatingSystem::releaseSignals() {
    if (holds.fetch_sub(1) == 1) deliverHeldBack();
}

void WindowsOperatingSystem::restoreSignal(SignalKind kind) {
    handlers[static_cast<int>(kind)].store(nullptr);
    if (kind == SignalKind::arithmetic && trapHandler != nullptr) {
        ::RemoveVectoredExceptionHandler(trapHandler);
        trapHandler = nullptr;
    }
    if (controlHandlerInstalled && !anyControlHandler()) {
        ::SetConsoleCtrlHandler(onControlEvent, FALSE);
        controlHandlerInstalled = false;
    }
}

// No job control: nothing stops the process.
void WindowsOperatingSystem::suspendProcess() {}

void WindowsOperatingSystem::exitProcess(int status) { ::ExitProcess(static_cast<UINT>(status)); }

// Every console control event ends a program this way by default.
void WindowsOperatingSystem::killProcess(SignalKind) { ::ExitProcess(kControlCExitCode); }

const char* defaultPrinterPath() { return "PRN"; }

OperatingSystem& hostOperatingSystem(int, char**, char** envp) {
    // Placed rather than a function-local static: no guard, no exit-time destructor.
    alignas(WindowsOperatingSystem) static unsigned char storage[sizeof(WindowsOperatingSystem)];
    return *new (storage) WindowsOperatingSystem(envp);
}
