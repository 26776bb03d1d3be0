// Sets a console up for a screen test, then runs a program in it:
//   windows_console_start ROW TEXT KEYS PROGRAM [ARGUMENTS]
// writes TEXT on row ROW of the window (0: its last row), leaves the cursor
// at the start of that row, puts KEYS ("-" for none; "^S" is Ctrl-S) into
// the console's input as if typed ahead ("+UP": presses the Up arrow every
// half second while the program runs instead; "+SECOND": the rest is two
// commands joined by " & ", the second started once the first shows its
// prompt, then a key for that prompt, the exit code the first's plus 100
// times the second's), runs the rest of the command line
// as typed, writes "given back: " and the keys that it left in the input,
// if any, and ends with the program's exit code. One console for both, so
// the program starts where this one left the cursor.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "windows/windows_os.h"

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

// Typed ahead through the layer's own give-back: "^S" is Ctrl-S.
void typeAhead(const std::wstring& keys) {
    std::string bytes;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        wchar_t ch = keys[i];
        if (ch == L'^' && i + 1 < keys.size()) ch = static_cast<wchar_t>(keys[++i] & 0x1F);
        bytes.push_back(static_cast<char>(ch));
    }
    WindowsOperatingSystem layer;
    layer.giveBackKeys(kStandardInput, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// A key press, as the console gives it.
void press(WORD virtualKey, wchar_t character) {
    INPUT_RECORD press[2]{};
    for (int down = 0; down < 2; ++down) {
        press[down].EventType = KEY_EVENT;
        press[down].Event.KeyEvent.bKeyDown = down == 0 ? TRUE : FALSE;
        press[down].Event.KeyEvent.wRepeatCount = 1;
        press[down].Event.KeyEvent.wVirtualKeyCode = virtualKey;
        press[down].Event.KeyEvent.uChar.UnicodeChar = character;
    }
    DWORD written = 0;
    ::WriteConsoleInputW(::GetStdHandle(STD_INPUT_HANDLE), press, 2, &written);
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

bool startProcess(std::wstring command, PROCESS_INFORMATION& process) {
    STARTUPINFOW start{};
    start.cb = sizeof start;
    return ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process) !=
           0;
}

DWORD statusOf(const PROCESS_INFORMATION& process) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    return status;
}

// The keys waiting in the console's input, taken out of it.
std::wstring keysLeft(HANDLE in) {
    std::wstring keys;
    DWORD waiting = 0;
    while (::GetNumberOfConsoleInputEvents(in, &waiting) != 0 && waiting > 0) {
        INPUT_RECORD record{};
        DWORD n = 0;
        if (::ReadConsoleInputW(in, &record, 1, &n) == 0 || n == 0) break;
        const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
        if (record.EventType == KEY_EVENT && k.bKeyDown != 0 && k.uChar.UnicodeChar != 0) keys += k.uChar.UnicodeChar;
    }
    return keys;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(out, &info) == 0) return 3;
    const int row = std::atoi(argv[1]);
    const SHORT y = row == 0 ? info.srWindow.Bottom : static_cast<SHORT>(info.srWindow.Top + row - 1);
    ::SetConsoleCursorPosition(out, COORD{0, y});
    DWORD written = 0;
    ::WriteConsoleA(out, argv[2], static_cast<DWORD>(std::strlen(argv[2])), &written, nullptr);
    ::SetConsoleCursorPosition(out, COORD{0, y});

    const wchar_t* line = ::GetCommandLineW();
    std::wstring command = afterWords(line, 4);
    const wchar_t* keys = afterWords(line, 3);
    const std::wstring keyWord(keys, commandTailOf(keys));
    if (keyWord != L"-" && keyWord[0] != L'+') typeAhead(keyWord);

    // Ctrl-C is the program's: this one only waits for it.
    ::SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
    PROCESS_INFORMATION process{};
    DWORD status = 0;
    if (keyWord == L"+SECOND") {
        const std::size_t joint = command.find(L" & ");
        PROCESS_INFORMATION second{};
        if (joint == std::wstring::npos || !startProcess(command.substr(0, joint), process)) return 4;
        for (int i = 0; i < 60 && !windowShows(L"Hit any key"); ++i) ::Sleep(500);
        if (!startProcess(command.substr(joint + 3), second)) return 4;
        const DWORD secondStatus = statusOf(second);
        for (int i = 0; i < 60 && ::WaitForSingleObject(process.hProcess, 500) == WAIT_TIMEOUT; ++i) press('X', L'x');
        status = statusOf(process) + 100 * secondStatus;
    } else {
        if (!startProcess(command, process)) return 4;
        if (keyWord == L"+UP") {
            for (int i = 0; i < 60 && ::WaitForSingleObject(process.hProcess, 500) == WAIT_TIMEOUT; ++i) {
                press(VK_UP, 0);
            }
        }
        status = statusOf(process);
    }
    if (const std::wstring left = keysLeft(::GetStdHandle(STD_INPUT_HANDLE)); !left.empty()) {
        const std::wstring said = L"given back: " + left + L"\r\n";
        ::WriteConsoleW(out, said.data(), static_cast<DWORD>(said.size()), &written, nullptr);
    }
    return static_cast<int>(status);
}
