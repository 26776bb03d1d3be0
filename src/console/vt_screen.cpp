#include "console/vt_screen.h"

#include "console/terminal_answers.h"
#include "os/os.h"
#include "runtime/code_page_437.h"
#include "runtime/vt_codes.h"

namespace {

void putGlyphUtf8(OutputBuffer& out, char16_t glyph) {
    std::uint8_t bytes[3];
    out.put(bytes, encodeUtf8(glyph, bytes));
}

// Printable ASCII is its own glyph and its own UTF-8, so a run of it goes
// out as it is; any other byte as its glyph.
void putBytesAsGlyphs(OutputBuffer& out, const std::uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = i;
        while (run < count && bytes[run] >= 0x20 && bytes[run] < 0x7F) ++run;
        out.put(bytes + i, run - i);
        if (run == count) return;
        putGlyphUtf8(out, glyphOf(bytes[run]));
        i = run + 1;
    }
}

}  // namespace

bool VtScreen::askCursorPosition() {
    OperatingSystem& os = operatingSystem();
    // Continued in the background, the terminal is not ours to ask.
    if (replyFd_ < 0 || !os.inForeground(replyFd_)) return false;
    out_.push();  // what was laid out goes first: the answer says where it left the cursor
    static const std::uint8_t kAsk[] = {kEscape, '[', '6', 'n', kEscape, '[', 'c'};
    terminal_answers::expect(replyFd_);
    if (os.writeAll(kStandardOutput, kAsk, sizeof kAsk) != 0) {
        terminal_answers::reset();
        return false;
    }
    terminal_answers::sent();
    return true;
}

bool VtScreen::cursorPosition(ScreenPosition& at) {
    if (!terminal_answers::asked() && !askCursorPosition()) return false;
    OperatingSystem& os = operatingSystem();
    while (terminal_answers::pending()) {
        const long long left = terminal_answers::deadline() - os.milliseconds();
        if (left <= 0) break;
        std::uint8_t key = 0;
        const KeyRead r = terminal_answers::readKey(replyFd_, static_cast<int>(left), key);
        if (r == KeyRead::endOfInput) break;
        if (r == KeyRead::key) keep_(replyFd_, &key, 1);  // typed ahead: the keyboard's
    }
    if (!terminal_answers::position(at.row, at.column)) return false;
    const TerminalSize now = os.terminalSize(kStandardOutput);
    if (now.columns != size_.columns || now.rows != size_.rows) return false;
    at_ = at;
    return true;
}

void VtScreen::sequence(int count, char final) {
    out_.put(kEscape);
    out_.put('[');
    if (count != 1) out_.putNumber(count);
    out_.put(final);
}

void VtScreen::setScrollingArea(int top, int bottom) {
    // Index then reverse index: where a row lies below the cursor, down and
    // back up again; on the last row, the whole screen scrolls by one, so
    // that the cursor stands inside the area. Neither touches the column.
    static const std::uint8_t kRowBelow[] = {kEscape, 'D', kEscape, 'M'};
    static const std::uint8_t kSave[] = {kEscape, '7'};
    static const std::uint8_t kRestore[] = {kEscape, '8'};  // setting the area sends the cursor home
    if (at_.row <= bottom) out_.put(kRowBelow, sizeof kRowBelow);
    out_.put(kSave, sizeof kSave);
    out_.put(kEscape);
    out_.put('[');
    out_.putNumber(top);
    out_.put(';');
    out_.putNumber(bottom);
    out_.put('r');
    out_.put(kRestore, sizeof kRestore);
}

void VtScreen::freeScrollingArea() {
    // Saved and restored around the reset, which homes the cursor.
    static const std::uint8_t kFree[] = {kEscape, '7', kEscape, '[', 'r', kEscape, '8'};
    operatingSystem().writeAll(kStandardOutput, kFree, sizeof kFree);
}

void VtScreen::moveCursor(ScreenPosition to) {
    if (to.row < at_.row) sequence(at_.row - to.row, 'A');
    if (to.row > at_.row) sequence(to.row - at_.row, 'B');
    if (to.column != at_.column) {
        out_.put('\r');
        if (to.column > 1) sequence(to.column - 1, 'C');
    }
    at_ = to;
}

void VtScreen::putGlyph(char16_t glyph) {
    putGlyphUtf8(out_, glyph);
    ++at_.column;
}

void VtScreen::putBytes(const std::uint8_t* bytes, std::size_t count) {
    putBytesAsGlyphs(out_, bytes, count);
    at_.column += static_cast<int>(count);
}

void VtScreen::carriageReturn() {
    out_.put('\r');
    at_.column = 1;
}

void VtScreen::lineFeed() {
    out_.put('\n');
    ++at_.row;
    if (at_.column > 1) {
        out_.put('\r');
        sequence(at_.column - 1, 'C');
    }
}

void VtScreen::eraseRow() { sequence(2, 'K'); }

void PlainScreen::putGlyph(char16_t glyph) { putGlyphUtf8(out_, glyph); }

void PlainScreen::putBytes(const std::uint8_t* bytes, std::size_t count) { putBytesAsGlyphs(out_, bytes, count); }
