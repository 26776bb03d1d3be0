#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "windows/windows_keys.h"
#include "windows/windows_layer.h"
#include "windows/windows_os.h"

using windows_layer::consoleCodePage;
using windows_layer::handleOf;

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

namespace {

// A lock named by the console's window, taken without waiting and held to
// the end: the system lets it go with the process, however that ends, and
// the next run then gets it abandoned, which is as good.
bool takeConsoleLock() {
    HWND window = ::GetConsoleWindow();
    if (window == nullptr) return true;  // no window to name it by: no other run to meet
    wchar_t name[] = L"Local\\fastikal-console-0000000000000000";
    auto id = reinterpret_cast<std::uintptr_t>(window);
    for (wchar_t* digit = name + std::wcslen(name) - 1; id != 0; --digit, id >>= 4) {
        *digit = L"0123456789abcdef"[id & 0xF];
    }
    HANDLE lock = ::CreateMutexW(nullptr, FALSE, name);
    if (lock == nullptr) return true;
    const DWORD got = ::WaitForSingleObject(lock, 0);
    return got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
}

std::atomic<int> consoleHeld{-1};

}  // namespace

bool windows_layer::holdsConsole() {
    int known = consoleHeld.load();
    if (known < 0) {
        known = takeConsoleLock() ? 1 : 0;
        consoleHeld.store(known);
    }
    return known == 1;
}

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

TerminalSize WindowsOperatingSystem::terminalSize(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(handleOf(fd), &info) == 0) return {0, 0};
    return {info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1};
}

// A console's output handle answers nothing: keys come from its input only.
bool WindowsOperatingSystem::canRead(int) { return false; }

int WindowsOperatingSystem::takeKeyboard(int fd) {
    if (fd != kStandardInput) return ERROR_INVALID_HANDLE;
    if (!windows_layer::holdsConsole()) return ERROR_BUSY;  // another run's keyboard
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
    // Keys typed ahead into a terminal's line (under wine, or through a
    // pseudo console) reach the console's input only once it reads single
    // keys, a moment later: they get that moment, so that a request among
    // them counts from the first statement on. The first key ends the wait.
    // (wine also keeps its terminal in line mode until the input is first
    // waited on.)
    constexpr DWORD kTypedAheadMs = 20;
    ::WaitForSingleObject(in, kTypedAheadMs);
    return 0;
}

void WindowsOperatingSystem::restoreTerminals() {
    for (int fd = 0; fd < 2; ++fd) {
        if (modes_[fd].saved) ::SetConsoleMode(handleOf(fd), modes_[fd].mode);
    }
}

KeyRead WindowsOperatingSystem::readKey(int fd, int timeoutMs, std::uint8_t& key) {
    if (keys_.next == keys_.count && keys_.repeatsLeft > 0) {
        --keys_.repeatsLeft;
        keys_.next = 0;
    }
    if (keys_.next < keys_.count) {
        key = keys_.bytes[keys_.next++];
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
        HANDLE recorded = windows_layer::eventRecorded();
        const HANDLE waitFor[2] = {in, recorded};
        const DWORD ready = ::WaitForMultipleObjects(recorded != nullptr ? 2 : 1, waitFor, FALSE, wait);
        if (ready == WAIT_OBJECT_0 + 1) {
            windows_layer::takeEvents();
            return KeyRead::none;
        }
        if (ready == WAIT_TIMEOUT) return KeyRead::none;
        if (ready != WAIT_OBJECT_0) return KeyRead::endOfInput;
        INPUT_RECORD record{};
        DWORD n = 0;
        if (::ReadConsoleInputW(in, &record, 1, &n) == 0) return KeyRead::endOfInput;
        if (n == 0 || record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
        if (k.bKeyDown == 0) continue;
        const std::size_t count = keyBytes({k.wVirtualKeyCode, k.uChar.UnicodeChar}, consoleCodePage(), keys_.bytes);
        if (count == 0) continue;  // Shift, Alt and the like
        // A held key repeats at most this often from one event.
        constexpr int kMostRepeats = 16;
        keys_.count = count;
        keys_.next = 1;
        keys_.repeatsLeft = std::clamp<int>(k.wRepeatCount, 1, kMostRepeats) - 1;
        key = keys_.bytes[0];
        return KeyRead::key;
    }
}

void WindowsOperatingSystem::discardInput(int fd) {
    keys_ = {};
    ::FlushConsoleInputBuffer(handleOf(fd));
}

void WindowsOperatingSystem::giveBackKeys(int fd, const std::uint8_t* keys, std::size_t count) {
    HANDLE in = handleOf(fd);
    KeyPress presses[64];
    const std::size_t n = keyPressesOf(keys, count, consoleCodePage(), presses, std::size(presses));
    for (std::size_t i = 0; i < n; ++i) {
        INPUT_RECORD press[2]{};
        for (int down = 0; down < 2; ++down) {
            press[down].EventType = KEY_EVENT;
            press[down].Event.KeyEvent.bKeyDown = down == 0 ? TRUE : FALSE;
            press[down].Event.KeyEvent.wRepeatCount = 1;
            press[down].Event.KeyEvent.wVirtualKeyCode = presses[i].virtualKey;
            press[down].Event.KeyEvent.uChar.UnicodeChar = presses[i].character;
        }
        DWORD written = 0;
        if (::WriteConsoleInputW(in, press, 2, &written) == 0) return;
    }
}
