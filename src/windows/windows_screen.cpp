/*
 * Turns glyphs, bytes, cursor moves and line ends into Win32 console calls. Characters gather in a
 * run that begins at runStart_, and the calls that move, end lines, erase or push write that run
 * first, so output keeps its order. With held_ set, cursor_ is the model's own position in the
 * window and each run is placed by it; otherwise text goes wherever the console's cursor stands.
 * The first error stays in failure_, stops later text, and is returned and cleared by flush.
 */
#include "windows/windows_screen.h"

#include <windows.h>

#include <atomic>
#include <new>

#include "runtime/code_page_437.h"
#include "windows/windows_layer.h"
#include "windows/windows_os.h"

namespace {

HANDLE output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

// The output mode before the area was taken, put back when it is freed.
std::atomic<bool> modeSaved{false};
// Means something only while modeSaved is true; it is stored before that flag is set, so whoever
// sees the flag finds the mode.
std::atomic<DWORD> savedMode{0};

struct Window {
    SHORT left = 0;
    SHORT top = 0;
    int columns = 0;
    int rows = 0;
    WORD attributes = 0;  // the colours of the text already written, for the cells we blank
};

bool windowOf(HANDLE h, Window& w, COORD* cursor = nullptr) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(h, &info) == 0) return false;
    // The window's edges are inclusive, hence the + 1: columns 0 to 79 make 80.
    w = {info.srWindow.Left,
         info.srWindow.Top,
         info.srWindow.Right - info.srWindow.Left + 1,
         info.srWindow.Bottom - info.srWindow.Top + 1,
         info.wAttributes};
    if (cursor != nullptr) *cursor = info.dwCursorPosition;
    return true;
}

// From one-based window positions to zero-based buffer cells: with the window's top at buffer row
// 100, row 5 is Y 104. Nothing is clamped here, so callers pass positions inside the window.
COORD cellOf(const Window& w, ScreenPosition at) {
    return {static_cast<SHORT>(w.left + at.column - 1), static_cast<SHORT>(w.top + at.row - 1)};
}

}  // namespace

bool WindowsConsoleScreen::cursorPosition(ScreenPosition& at) {
    Window w;
    COORD c{};
    if (!windowOf(output(), w, &c)) return false;
    const int row = c.Y - w.top + 1;
    const int column = c.X - w.left + 1;
    // On failure neither `at` nor cursor_ has been changed.
    if (row < 1 || row > w.rows || column < 1 || column > w.columns) return false;
    at = {row, column};
    cursor_ = at;
    return true;
}

void WindowsConsoleScreen::setScrollingArea(int top, int bottom) {
    top_ = top;
    bottom_ = bottom;
    HANDLE h = output();
    DWORD mode = 0;
    // Saves the mode once per taking: a second call would otherwise save the mode with wrapping
    // already off, and freeing would put that back.
    if (!modeSaved.load() && ::GetConsoleMode(h, &mode) != 0) {
        savedMode.store(mode);
        modeSaved.store(true);
        ::SetConsoleMode(h, mode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
    }
}

void WindowsConsoleScreen::freeScrollingArea() {
    // The exchange lets one call restore the mode; a repeated call, or one with nothing saved,
    // does nothing.
    if (modeSaved.exchange(false)) ::SetConsoleMode(output(), savedMode.load());
}

void WindowsConsoleScreen::moveCursor(ScreenPosition to) {
    // A run is contiguous from runStart_, so glyphs put after the move would otherwise land behind
    // the old text. The console's own cursor stays put until the next run or push.
    writeRun();
    cursor_ = to;
}

void WindowsConsoleScreen::putGlyph(char16_t glyph) {
    // Waiting bytes came before this glyph, so they must enter the run first.
    takeBytes();
    if (runLength_ == kRunRoom) writeRun();
    if (runLength_ == 0) runStart_ = cursor_;
    run_[runLength_++] = glyph;
    ++cursor_.column;
}

// Run and waiting bytes together never exceed kRunRoom: with 500 glyphs and 12 bytes waiting, the
// next byte first writes them all out.
void WindowsConsoleScreen::putByte(std::uint8_t byte) {
    if (byte < 0x20 || byte == 0x7F) return putGlyph(glyphOf(byte));
    // Room for the bytes' characters, which are never more than the bytes.
    if (byteCount_ == kBytesRoom || runLength_ + byteCount_ >= kRunRoom) writeRun();
    if (runLength_ == 0 && byteCount_ == 0) runStart_ = cursor_;
    bytes_[byteCount_++] = byte;
    ++cursor_.column;
}

// The bytes waiting, as the characters of the output code page.
void WindowsConsoleScreen::takeBytes() {
    if (byteCount_ == 0) return;
    // Asked once and kept, so a later change of the console's code page goes unnoticed by this
    // object.
    if (codePage_ == 0) codePage_ = ::GetConsoleOutputCP();
    const int n = ::MultiByteToWideChar(codePage_,
                                        0,
                                        reinterpret_cast<const char*>(bytes_),
                                        byteCount_,
                                        reinterpret_cast<wchar_t*>(run_ + runLength_),
                                        kRunRoom - runLength_);
    if (n > 0) {
        runLength_ += n;
    } else {
        // No such code page: the bytes as code page 437 shows them.
        for (int i = 0; i < byteCount_ && runLength_ < kRunRoom; ++i) run_[runLength_++] = glyphOf(bytes_[i]);
    }
    byteCount_ = 0;
}

void WindowsConsoleScreen::carriageReturn() {
    writeRun();
    cursor_.column = 1;
    // When held, the return exists only in cursor_; the next run is placed from there.
    if (!held_) writeText(L"\r", 1);
}

void WindowsConsoleScreen::lineFeed() {
    writeRun();
    if (!held_) return writeText(L"\n", 1);
    HANDLE h = output();
    Window w;
    if (!windowOf(h, w)) return note(false);
    const int top = top_ > 0 ? top_ : 1;
    const int bottom = bottom_ > 0 ? bottom_ : w.rows;
    // Off the area's bottom row nothing scrolls: with area 1 to 20 in a window of 25 rows, row 10
    // goes to 11 and row 25 stays at 25.
    if (cursor_.row != bottom) {
        if (cursor_.row < w.rows) ++cursor_.row;
        return;
    }
    if (top == bottom) {
        eraseRow();  // a one-row area: scrolling it blanks it
        return;
    }
    // The rows below the area's top move up by one, clipped to the area;
    // the row that comes in at its bottom is blank.
    const auto y = [&](int row) { return static_cast<SHORT>(w.top + row - 1); };
    const SHORT right = static_cast<SHORT>(w.left + w.columns - 1);
    // For an area of rows 5 to 10, rows 6 to 10 land on 5 to 9 and row 10 is blanked. cursor_
    // stays on the bottom row.
    const SMALL_RECT moved{w.left, y(top + 1), right, y(bottom)};
    const SMALL_RECT area{w.left, y(top), right, y(bottom)};
    CHAR_INFO blank{};
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = w.attributes;
    note(::ScrollConsoleScreenBufferW(h, &moved, &area, COORD{w.left, y(top)}, &blank) != 0);
}

void WindowsConsoleScreen::eraseRow() {
    writeRun();
    if (!held_) return;
    HANDLE h = output();
    Window w;
    if (!windowOf(h, w)) return note(false);
    // The whole window row is blanked, whatever the cursor's column, and cursor_ does not move.
    const COORD start = cellOf(w, {cursor_.row, 1});
    DWORD done = 0;
    note(::FillConsoleOutputCharacterW(h, L' ', static_cast<DWORD>(w.columns), start, &done) != 0);
    ::FillConsoleOutputAttribute(h, w.attributes, static_cast<DWORD>(w.columns), start, &done);
}

void WindowsConsoleScreen::push() {
    writeRun();
    if (!held_) return;
    HANDLE h = output();
    Window w;
    if (!windowOf(h, w)) return;
    // The console's cursor where ours is: after the last column it waits
    // in that column until the next character moves it on.
    ScreenPosition shown = cursor_;
    if (shown.column > w.columns) shown.column = w.columns;
    ::SetConsoleCursorPosition(h, cellOf(w, shown));
}

int WindowsConsoleScreen::flush() {
    push();
    const int f = failure_;
    failure_ = 0;
    return f;
}

void WindowsConsoleScreen::writeRun() {
    takeBytes();
    if (runLength_ == 0) return;
    const int length = runLength_;
    // Emptied before anything can fail, so a failed run is dropped and not written again later.
    runLength_ = 0;
    if (failure_ != 0) return;  // what follows a failed write is dropped
    if (held_) {
        HANDLE h = output();
        Window w;
        if (!windowOf(h, w)) return note(false);
        if (::SetConsoleCursorPosition(h, cellOf(w, runStart_)) == 0) return note(false);
    }
    writeText(reinterpret_cast<const wchar_t*>(run_), length);
}

void WindowsConsoleScreen::writeText(const wchar_t* text, int length) {
    if (failure_ != 0) return;
    if (!held_) windows_layer::keepLineEnds();
    for (int done = 0; done < length;) {
        DWORD written = 0;
        // The console may take part of the text, and the loop goes on with the rest. Success with
        // nothing written would repeat forever, so it counts as a failure.
        if (::WriteConsoleW(output(), text + done, static_cast<DWORD>(length - done), &written, nullptr) == 0) {
            return note(false);
        }
        if (written == 0) {
            failure_ = ERROR_HANDLE_DISK_FULL;
            return;
        }
        done += static_cast<int>(written);
    }
}

void WindowsConsoleScreen::note(bool ok) {
    // Keeps the first error only. Call it straight after the failing call, before another one can
    // replace the last error.
    if (!ok && failure_ == 0) failure_ = static_cast<int>(::GetLastError());
}

namespace {

// Placed rather than function-local statics: no guard, no exit-time destructor.
alignas(WindowsConsoleScreen) unsigned char screenStorage[sizeof(WindowsConsoleScreen)];
// Separate storage, so that building the plain-line object leaves the screen object intact.
alignas(WindowsConsoleScreen) unsigned char linesStorage[sizeof(WindowsConsoleScreen)];

}  // namespace

ScreenBackEnd* WindowsOperatingSystem::consoleScreen() {
    if (!isTerminal(kStandardOutput)) return nullptr;
    // Each call builds a new object over the previous one, whose unwritten text is lost. The
    // storage is static, so the pointer must not be deleted.
    return new (screenStorage) WindowsConsoleScreen(windows_layer::holdsConsole());
}

ScreenBackEnd* WindowsOperatingSystem::consoleLines() {
    if (!isTerminal(kStandardOutput)) return nullptr;
    return new (linesStorage) WindowsConsoleScreen(false);
}
