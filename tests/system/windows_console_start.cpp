// Sets a console up for a screen test, then runs a program in it:
//   windows_console_start ROW TEXT KEYS PROGRAM [ARGUMENTS]
// writes TEXT on row ROW of the window (0: its last row), leaves the cursor
// at the start of that row, puts KEYS ("-" for none; "^S" is Ctrl-S) into
// the console's input as if typed ahead, runs the rest of the command line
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
    if (keyWord != L"-") typeAhead(keyWord);

    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process) == 0) {
        return 4;
    }
    // Ctrl-C is the program's: this one only waits for it.
    ::SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    if (const std::wstring left = keysLeft(::GetStdHandle(STD_INPUT_HANDLE)); !left.empty()) {
        const std::wstring said = L"given back: " + left + L"\r\n";
        ::WriteConsoleW(out, said.data(), static_cast<DWORD>(said.size()), &written, nullptr);
    }
    return static_cast<int>(status);
}
