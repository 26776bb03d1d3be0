// Sets a console up for a screen test, then runs a program in it:
//   windows_console_start ROW TEXT KEYS PROGRAM [ARGUMENTS]
// writes TEXT on row ROW of the window (0: its last row), leaves the cursor
// at the start of that row, puts the keys of KEYS ("-" for none) into the
// console's input as the console delivers typed keys ("^S" is Ctrl-S, "%233"
// a character typed with Alt and the keypad by its code), runs the rest of
// the command line as typed, writes "given back: " and the keys that it left
// in the input, if any, and ends with the program's exit code. What follows
// a "+" in KEYS acts while the program runs: "+UP", "+F13", "+APPS" press
// that key every half second; "+ONCE=C" types C once the program has taken
// the keyboard and read every key typed ahead; "+SECOND" makes the rest two
// commands joined by " & ", the second started once the first shows its
// prompt, then a key for that prompt, the exit code the first's plus 100
// times the second's. One console for both, so the program starts where
// this one left the cursor.
//
// From the environment: START_CODE_PAGE sets the console's input and
// output code pages first; START_NO_PROCESSED=1 turns the console's
// processed output off, as a caller may leave it; START_OUTPUT_FILE sends
// the program's standard output into that file. The console's modes are
// compared after the run: "modes changed" says they were not put back.
// A key left in the input that the console did not deliver as typed (a
// record made by the program) is marked "(made)"; a control character is
// written as ^X, one beyond ASCII as <U+XXXX>.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "runtime/errors.h"      // kPromptText
#include "windows/windows_os.h"  // commandTailOf

namespace {

// The command line after its first `count` words.
const wchar_t* afterWords(const wchar_t* line, int count) {
    const wchar_t* p = line;
    for (int i = 0; i < count; ++i) {
        while (*p == L' ' || *p == L'\t') ++p;
        p = commandTailOf(p);
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

// How the console marks what it delivers for a typed character, and the
// scan code that these tests give it, so that a record made anew is told
// from one given back as it came.
constexpr WORD kTypedScanCode = 0x77;

INPUT_RECORD keyRecord(bool down, WORD virtualKey, wchar_t character, DWORD controlKeys = 0) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    r.Event.KeyEvent.wVirtualScanCode = kTypedScanCode;
    r.Event.KeyEvent.uChar.UnicodeChar = character;
    r.Event.KeyEvent.dwControlKeyState = controlKeys;
    return r;
}

void write(const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    ::WriteConsoleInputW(
        ::GetStdHandle(STD_INPUT_HANDLE), records.data(), static_cast<DWORD>(records.size()), &written);
}

// The records of typed keys: each character (each half of a surrogate
// pair) pressed and released; "^S" Ctrl-S; "%233" Alt, the keypad's
// digits, and the character with Alt's release.
std::vector<INPUT_RECORD> typedRecords(const std::wstring& keys) {
    std::vector<INPUT_RECORD> records;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        wchar_t ch = keys[i];
        if (ch == L'%' && i + 1 < keys.size() && std::iswdigit(keys[i + 1])) {
            records.push_back(keyRecord(true, VK_MENU, 0, LEFT_ALT_PRESSED));
            unsigned code = 0;
            while (i + 1 < keys.size() && std::iswdigit(keys[i + 1])) {
                const int digit = keys[++i] - L'0';
                code = code * 10 + static_cast<unsigned>(digit);
                for (const bool down : {true, false}) {
                    records.push_back(
                        keyRecord(down, static_cast<WORD>(VK_NUMPAD0 + digit), 0, LEFT_ALT_PRESSED | NUMLOCK_ON));
                }
            }
            records.push_back(keyRecord(false, VK_MENU, static_cast<wchar_t>(code), 0));
            continue;
        }
        if (ch == L'^' && i + 1 < keys.size()) ch = static_cast<wchar_t>(keys[++i] & 0x1F);
        for (const bool down : {true, false}) records.push_back(keyRecord(down, VK_PACKET, ch));
    }
    return records;
}

// A key press, as the console gives it.
void press(WORD virtualKey, wchar_t character) {
    write({keyRecord(true, virtualKey, character), keyRecord(false, virtualKey, character)});
}

// Whether the console's window shows the text.
bool windowShows(const std::wstring& text) {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(out, &info) == 0) return false;
    const int columns = info.dwSize.X;
    std::wstring row(static_cast<std::size_t>(columns), L' ');
    for (SHORT y = info.srWindow.Top; y <= info.srWindow.Bottom; ++y) {
        DWORD n = 0;
        ::ReadConsoleOutputCharacterW(out, row.data(), static_cast<DWORD>(columns), COORD{0, y}, &n);
        if (row.find(text) != std::wstring::npos) return true;
    }
    return false;
}

HANDLE outputFile = nullptr;

bool startProcess(std::wstring command, PROCESS_INFORMATION& process) {
    STARTUPINFOW start{};
    start.cb = sizeof start;
    if (outputFile != nullptr) {
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        start.hStdOutput = outputFile;
        start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    }
    return ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process) !=
           0;
}

DWORD statusOf(const PROCESS_INFORMATION& process) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    return status;
}

// The keys waiting in the console's input, taken out of it: the character
// of each press, and of each release of Alt that carries one.
std::wstring keysLeft(HANDLE in) {
    std::wstring keys;
    DWORD waiting = 0;
    while (::GetNumberOfConsoleInputEvents(in, &waiting) != 0 && waiting > 0) {
        INPUT_RECORD record{};
        DWORD n = 0;
        if (::ReadConsoleInputW(in, &record, 1, &n) == 0 || n == 0) break;
        const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
        const wchar_t ch = k.uChar.UnicodeChar;
        if (record.EventType != KEY_EVENT || ch == 0 || (k.bKeyDown == 0 && k.wVirtualKeyCode != VK_MENU)) continue;
        if (ch < 0x20) {
            keys += L'^';
            keys += static_cast<wchar_t>(ch + 0x40);
        } else if (ch < 0x80) {
            keys += ch;
        } else {
            wchar_t code[16];
            std::swprintf(code, 16, L"<U+%04X>", static_cast<unsigned>(ch));
            keys += code;
        }
        if (k.wVirtualScanCode != kTypedScanCode) keys += L"(made)";
    }
    return keys;
}

// Waits (boundedly) until the program reads single keys and has read every
// key waiting.
void awaitKeysRead(HANDLE in, HANDLE process) {
    for (int i = 0; i < 600 && ::WaitForSingleObject(process, 50) == WAIT_TIMEOUT; ++i) {
        DWORD mode = 0;
        DWORD waiting = 0;
        if (::GetConsoleMode(in, &mode) != 0 && (mode & ENABLE_LINE_INPUT) == 0 &&
            ::GetNumberOfConsoleInputEvents(in, &waiting) != 0 && waiting == 0) {
            return;
        }
    }
}

std::wstring environment(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD n = ::GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // Under wine the console is now and then not there yet when the helper
    // starts: once its screen buffer could not be read (one case in
    // eighty-odd), once its code page could not be set. Before anything
    // asks it or changes it, it is asked for up to two seconds, and a
    // console that never comes is said on standard error with the system's
    // reason.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    bool known = false;
    for (int tries = 0; tries < 40 && !(known = ::GetConsoleScreenBufferInfo(out, &info) != 0); ++tries) ::Sleep(50);
    if (!known) {
        std::fprintf(stderr, "windows_console_start: no console screen buffer (error %lu)\n", ::GetLastError());
        return 3;
    }
    if (const std::wstring page = environment(L"START_CODE_PAGE"); !page.empty()) {
        const auto cp = static_cast<UINT>(std::wcstoul(page.c_str(), nullptr, 10));
        if (::SetConsoleCP(cp) == 0 || ::SetConsoleOutputCP(cp) == 0) {
            std::fprintf(stderr, "windows_console_start: code page %u not set (error %lu)\n", cp, ::GetLastError());
            return 5;
        }
    }
    if (environment(L"START_NO_PROCESSED") == L"1") {
        DWORD mode = 0;
        ::GetConsoleMode(out, &mode);
        ::SetConsoleMode(out, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_OUTPUT));
    }
    if (const std::wstring file = environment(L"START_OUTPUT_FILE"); !file.empty()) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        outputFile = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        if (outputFile == INVALID_HANDLE_VALUE) return 6;
    }
    const int row = std::atoi(argv[1]);
    const SHORT y = row == 0 ? info.srWindow.Bottom : static_cast<SHORT>(info.srWindow.Top + row - 1);
    ::SetConsoleCursorPosition(out, COORD{0, y});
    DWORD written = 0;
    ::WriteConsoleA(out, argv[2], static_cast<DWORD>(std::strlen(argv[2])), &written, nullptr);
    ::SetConsoleCursorPosition(out, COORD{0, y});

    const wchar_t* line = ::GetCommandLineW();
    std::wstring command = afterWords(line, 4);
    const wchar_t* keys = afterWords(line, 3);
    std::wstring keyWord(keys, commandTailOf(keys));
    std::wstring action;
    if (const std::size_t plus = keyWord.find(L'+'); plus != std::wstring::npos) {
        action = keyWord.substr(plus + 1);
        keyWord.resize(plus);
    }
    if (keyWord != L"-") write(typedRecords(keyWord));
    DWORD inputMode = 0;
    DWORD outputMode = 0;
    ::GetConsoleMode(in, &inputMode);
    ::GetConsoleMode(out, &outputMode);

    // Ctrl-C is the program's: this one only waits for it.
    ::SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
    PROCESS_INFORMATION process{};
    DWORD status = 0;
    if (action == L"SECOND") {
        const std::size_t joint = command.find(L" & ");
        PROCESS_INFORMATION second{};
        if (joint == std::wstring::npos || !startProcess(command.substr(0, joint), process)) return 4;
        for (int i = 0; i < 60 && !windowShows(std::wstring(kPromptText.begin(), kPromptText.end())); ++i) ::Sleep(500);
        if (!startProcess(command.substr(joint + 3), second)) return 4;
        const DWORD secondStatus = statusOf(second);
        for (int i = 0; i < 60 && ::WaitForSingleObject(process.hProcess, 500) == WAIT_TIMEOUT; ++i) press('X', L'x');
        status = statusOf(process) + 100 * secondStatus;
    } else {
        if (!startProcess(command, process)) return 4;
        const WORD repeated = action == L"UP" ? VK_UP : action == L"F13" ? VK_F13 : action == L"APPS" ? VK_APPS : 0;
        if (repeated != 0) {
            for (int i = 0; i < 60 && ::WaitForSingleObject(process.hProcess, 500) == WAIT_TIMEOUT; ++i) {
                press(repeated, 0);
            }
        } else if (action.starts_with(L"ONCE=")) {
            awaitKeysRead(in, process.hProcess);
            write(typedRecords(action.substr(5)));
        }
        status = statusOf(process);
    }
    DWORD inputAfter = 0;
    DWORD outputAfter = 0;
    ::GetConsoleMode(in, &inputAfter);
    ::GetConsoleMode(out, &outputAfter);
    std::wstring said;
    if (const std::wstring left = keysLeft(in); !left.empty()) said += L"given back: " + left + L"\r\n";
    if (inputAfter != inputMode || outputAfter != outputMode) said += L"modes changed\r\n";
    ::SetConsoleMode(out, outputMode | ENABLE_PROCESSED_OUTPUT);
    ::WriteConsoleW(out, said.data(), static_cast<DWORD>(said.size()), &written, nullptr);
    return static_cast<int>(status);
}
