#include "console/vt_screen.h"

#include "console/code_page_437.h"
#include "console/terminal_answers.h"
#include "os/os.h"

namespace {

constexpr std::uint8_t kEscape = 0x1B;

void putGlyphUtf8(OutputBuffer& out, char16_t glyph) {
    std::uint8_t bytes[3];
    out.put(bytes, encodeUtf8(glyph, bytes));
}

}  // namespace

bool VtScreen::cursorPosition(ScreenPosition& at) {
    OperatingSystem& os = operatingSystem();
    // Continued in the background, the terminal is not ours to ask.
    if (replyFd_ < 0 || !os.inForeground(replyFd_)) return false;
    out_.push();  // what was laid out goes first: the answer says where it left the cursor
    static const std::uint8_t kAsk[] = {kEscape, '[', '6', 'n', kEscape, '[', 'c'};
    // Owed from before the write: a signal right after it still waits for them.
    terminal_answers::expect(replyFd_);
    if (os.writeAll(kStandardOutput, kAsk, sizeof kAsk) != 0) {
        terminal_answers::reset();
        return false;
    }
    while (terminal_answers::pending()) {
        const long long left = terminal_answers::deadline() - os.milliseconds();
        if (left <= 0) break;
        std::uint8_t key = 0;
        const KeyRead r = terminal_answers::readKey(replyFd_, static_cast<int>(left), key);
        if (r == KeyRead::endOfInput) break;
        if (r == KeyRead::key) keep_(replyFd_, &key, 1);  // typed ahead: the keyboard's
    }
    return terminal_answers::position(at.row, at.column);
}

void VtScreen::setScrollingArea(int top, int bottom) {
    out_.put(kEscape);
    out_.put('[');
    out_.putNumber(top);
    out_.put(';');
    out_.putNumber(bottom);
    out_.put('r');
}

void VtScreen::freeScrollingArea() {
    // Saved and restored around the reset, which homes the cursor.
    static const std::uint8_t kFree[] = {kEscape, '7', kEscape, '[', 'r', kEscape, '8'};
    operatingSystem().writeAll(kStandardOutput, kFree, sizeof kFree);
}

void VtScreen::moveCursor(ScreenPosition to) {
    out_.put(kEscape);
    out_.put('[');
    out_.putNumber(to.row);
    out_.put(';');
    out_.putNumber(to.column);
    out_.put('H');
}

void VtScreen::putGlyph(char16_t glyph) { putGlyphUtf8(out_, glyph); }

void VtScreen::lineFeed() {
    out_.put(kEscape);
    out_.put('D');  // index: down, or the region scrolls at its bottom
}

void VtScreen::eraseRow() { out_.put("\x1b[2K"); }

void PlainScreen::putGlyph(char16_t glyph) { putGlyphUtf8(out_, glyph); }
