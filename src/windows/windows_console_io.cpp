#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "runtime/utf8.h"
#include "windows/windows_keys.h"
#include "windows/windows_layer.h"
#include "windows/windows_os.h"

using windows_layer::handleOf;

namespace {

// The length of the longest start of `bytes` that ends on a whole UTF-8
// sequence; what follows it waits for the rest of its sequence.
std::size_t wholeUtf8(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t back = 1; back <= 3 && back <= count; ++back) {
        const std::uint8_t b = bytes[count - back];
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte
        // A byte that starts no character waits for nothing.
        const auto length = static_cast<std::size_t>(utf8Length(b));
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

// The console modes of the standard handles as the caller left them,
// saved before the first change and put back at the end.
struct SavedMode {
    std::atomic<bool> saved{false};
    std::atomic<DWORD> mode{0};
};
SavedMode savedModes[2];

// The mode of the standard handle before this run changed it, saved the
// first time; false when the handle has no console mode.
bool modeBefore(int fd, DWORD& mode) {
    SavedMode& s = savedModes[fd];
    if (!s.saved.load()) {
        DWORD now = 0;
        if (::GetConsoleMode(handleOf(fd), &now) == 0) return false;
        s.mode.store(now);
        s.saved.store(true);
    }
    mode = s.mode.load();
    return true;
}

}  // namespace

void windows_layer::keepLineEnds() {
    static std::atomic<bool> done{false};
    if (done.exchange(true) || !holdsConsole()) return;
    DWORD mode = 0;
    if (modeBefore(kStandardOutput, mode) && (mode & ENABLE_PROCESSED_OUTPUT) == 0) {
        ::SetConsoleMode(handleOf(kStandardOutput), mode | ENABLE_PROCESSED_OUTPUT);
    }
}

bool windows_layer::holdsConsole() {
    int known = consoleHeld.load();
    if (known < 0) {
        known = takeConsoleLock() ? 1 : 0;
        consoleHeld.store(known);
    }
    return known == 1;
}

int WindowsOperatingSystem::writeConsoleText(int fd, HANDLE h, const std::uint8_t* bytes, std::size_t count) {
    if (fd == kStandardOutput) windows_layer::keepLineEnds();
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
    DWORD before = 0;
    if (!modeBefore(fd, before)) return static_cast<int>(::GetLastError());
    // Single keys, no echo; Ctrl-C stays a control event.
    const DWORD keys = (before | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
    if (::SetConsoleMode(in, keys) == 0) return static_cast<int>(::GetLastError());
    // Keys typed ahead into a terminal's line (under wine, or through a
    // pseudo console) reach the console's input only once it reads single
    // keys, a moment later: they get that moment, so that a request among
    // them counts from the first statement on. (The input is the console
    // only while the output is too: a redirected run takes no keys and
    // waits for none.) Keys already there, or the first that comes, end
    // the wait. (wine also keeps its terminal in line mode until the input
    // is first waited on.)
    DWORD waiting = 0;
    if (::GetNumberOfConsoleInputEvents(in, &waiting) != 0 && waiting == 0) {
        constexpr DWORD kTypedAheadMs = 20;
        ::WaitForSingleObject(in, kTypedAheadMs);
    }
    return 0;
}

void WindowsOperatingSystem::restoreTerminals() {
    for (int fd = 0; fd < 2; ++fd) {
        if (savedModes[fd].saved.load()) ::SetConsoleMode(handleOf(fd), savedModes[fd].mode.load());
    }
}

void WindowsOperatingSystem::noteRead(const INPUT_RECORD* records, int recordCount, const std::uint8_t* bytes,
                                      std::size_t count) {
    if (readCount_ == kMostReadPresses) return;  // beyond, the keys go back as their text
    ReadPress& r = read_[readCount_++];
    std::copy(records, records + recordCount, r.records);
    r.recordCount = recordCount;
    r.records[0].Event.KeyEvent.wRepeatCount = 1;
    std::memcpy(r.bytes, bytes, count);
    r.count = count;
}

KeyRead WindowsOperatingSystem::readKey(int fd, int timeoutMs, std::uint8_t& key) {
    if (keys_.next == keys_.count && keys_.repeatsLeft > 0) {
        --keys_.repeatsLeft;
        keys_.next = 0;
        if (readCount_ > 0) {
            const ReadPress& last = read_[readCount_ - 1];
            noteRead(last.records, last.recordCount, keys_.bytes, keys_.count);
        }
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
        HANDLE wakeUp = windows_layer::controlEventWakeUp();
        const HANDLE waitFor[2] = {in, wakeUp};
        const DWORD ready = ::WaitForMultipleObjects(wakeUp != nullptr ? 2 : 1, waitFor, FALSE, wait);
        if (ready == WAIT_OBJECT_0 + 1) {
            windows_layer::deliverRecordedEvents();
            return KeyRead::none;
        }
        if (ready == WAIT_TIMEOUT) return KeyRead::none;
        if (ready != WAIT_OBJECT_0) return KeyRead::endOfInput;
        INPUT_RECORD record{};
        DWORD n = 0;
        if (::ReadConsoleInputW(in, &record, 1, &n) == 0) return KeyRead::endOfInput;
        if (n == 0 || record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
        const wchar_t unit = k.uChar.UnicodeChar;
        // A character composed with Alt and the keypad (or pasted that way)
        // comes with Alt's release; any other key counts when pressed.
        const bool composed = k.bKeyDown == 0 && k.wVirtualKeyCode == VK_MENU && unit != 0;
        if (k.bKeyDown == 0 && !composed) continue;
        if (composesWithAlt(k.wVirtualKeyCode, k.dwControlKeyState, unit)) continue;
        if (IS_HIGH_SURROGATE(unit)) {
            highHalf_ = record;
            highHalfRead_ = true;
            continue;
        }
        char32_t character = unit;
        INPUT_RECORD records[2] = {record, {}};
        int recordCount = 1;
        if (IS_LOW_SURROGATE(unit)) {
            if (!highHalfRead_) continue;  // half a character: nothing to take
            const char32_t high = highHalf_.Event.KeyEvent.uChar.UnicodeChar;
            character = 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00);
            records[0] = highHalf_;
            records[1] = record;
            recordCount = 2;
        }
        highHalfRead_ = false;
        const std::size_t count = keyBytes({k.wVirtualKeyCode, character}, keys_.bytes);
        if (count == 0) continue;  // Shift, Alt and the like
        // A held key repeats at most this often from one event.
        constexpr int kMostRepeats = 16;
        keys_.count = count;
        keys_.next = 1;
        keys_.repeatsLeft = std::clamp<int>(k.wRepeatCount, 1, kMostRepeats) - 1;
        noteRead(records, recordCount, keys_.bytes, count);
        key = keys_.bytes[0];
        return KeyRead::key;
    }
}

void WindowsOperatingSystem::discardInput(int fd) {
    keys_ = {};
    highHalfRead_ = false;
    readCount_ = 0;
    ::FlushConsoleInputBuffer(handleOf(fd));
}

namespace {

// A key press and its release, as given back.
bool writePress(HANDLE in, const INPUT_RECORD* records, int count) {
    INPUT_RECORD press[4]{};
    int n = 0;
    for (int i = 0; i < count; ++i) {
        press[n++] = records[i];
        // A release goes with every press; Alt's release that carries a
        // composed character is the whole key.
        if (records[i].Event.KeyEvent.bKeyDown != 0) {
            press[n] = records[i];
            press[n++].Event.KeyEvent.bKeyDown = FALSE;
        }
    }
    DWORD written = 0;
    return ::WriteConsoleInputW(in, press, static_cast<DWORD>(n), &written) != 0;
}

}  // namespace

void WindowsOperatingSystem::giveBackKeys(int fd, const std::uint8_t* keys, std::size_t count) {
    HANDLE in = handleOf(fd);
    int next = 0;  // the presses before it were taken as requests, or went back
    for (std::size_t i = 0; i < count;) {
        int p = next;
        while (p < readCount_ &&
               (read_[p].count > count - i || std::memcmp(read_[p].bytes, keys + i, read_[p].count) != 0)) {
            ++p;
        }
        if (p < readCount_) {
            if (!writePress(in, read_[p].records, read_[p].recordCount)) return;
            i += read_[p].count;
            next = p + 1;
            continue;
        }
        // Keys that the console did not deliver as such (no press of it
        // left to match): made from their bytes.
        KeyPress key{};
        i += firstKeyPress(keys + i, count - i, key);
        INPUT_RECORD made[2]{};
        wchar_t units[2] = {static_cast<wchar_t>(key.character), 0};
        int madeCount = 1;
        if (key.character >= 0x10000) {
            units[0] = static_cast<wchar_t>(0xD800 + ((key.character - 0x10000) >> 10));
            units[1] = static_cast<wchar_t>(0xDC00 + ((key.character - 0x10000) & 0x3FF));
            madeCount = 2;
        }
        for (int u = 0; u < madeCount; ++u) {
            made[u].EventType = KEY_EVENT;
            made[u].Event.KeyEvent.bKeyDown = TRUE;
            made[u].Event.KeyEvent.wRepeatCount = 1;
            made[u].Event.KeyEvent.wVirtualKeyCode = key.virtualKey;
            made[u].Event.KeyEvent.uChar.UnicodeChar = units[u];
        }
        if (!writePress(in, made, madeCount)) return;
    }
    readCount_ = 0;
}
