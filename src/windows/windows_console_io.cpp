#include <windows.h>

#include <algorithm>
#include <cstring>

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
        const HANDLE interrupted = windows_layer::breakEvent();
        const HANDLE waitFor[2] = {in, interrupted};
        const DWORD ready = ::WaitForMultipleObjects(interrupted != nullptr ? 2 : 1, waitFor, FALSE, wait);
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
