// The screen back ends for a terminal on standard output: VT sequences, and
// plain lines for a terminal that takes no sequences (or never said where
// its cursor is).
#pragma once

#include "console/output_buffer.h"
#include "os/os.h"
#include "os/screen_back_end.h"
#include "runtime/code_page_437.h"

// Keys that were read while waiting for the terminal's answers, handed to
// the keyboard as typed ahead.
using KeepKeys = void (*)(int fd, const std::uint8_t* keys, int count);

// The terminal is shared: other runs, other programs and the user move its
// cursor while we wait for an answer. So everything is drawn from where
// the cursor really is, with text, carriage returns, line feeds and moves
// relative to it; the position that the terminal reported only decides
// the fit rule and whether we start on the last row.
class VtScreen final : public ScreenBackEnd {
public:
    // Writes into `out`; reads the answers from `replyFd` (-1 for none),
    // handing typed keys to `keep`. `size` is the window's size at start.
    VtScreen(OutputBuffer& out, int replyFd, KeepKeys keep, TerminalSize size)
        : out_(out), replyFd_(replyFd), keep_(keep), size_(size) {}

    bool addressable() const override { return true; }
    // Asks for the position and then the device attributes; terminals answer
    // in order, so the attributes without a position mean the terminal has
    // no position report, at once. Waits at most kAnswerBoundMs. A window
    // whose size changed meanwhile has moved what the answer says: no
    // position then.
    bool cursorPosition(ScreenPosition& at) override;
    // Sends both questions, unless the terminal is no longer ours to ask.
    bool askCursorPosition() override;
    // First makes sure that a row lies below the cursor (it may have come to
    // the last row since the answer), then sets the area between a save and
    // a restore of the cursor, on the terminal's side.
    void setScrollingArea(int top, int bottom) override;
    void freeScrollingArea() override;
    // Relative to where the last answer and our own output left the cursor.
    void moveCursor(ScreenPosition to) override;
    void putGlyph(char16_t glyph) override;
    void putByte(std::uint8_t byte) override { putGlyph(glyphOf(byte)); }
    void putBytes(const std::uint8_t* bytes, std::size_t count) override;
    void carriageReturn() override;
    // A line feed, which the terminal's output processing may follow with a
    // carriage return: past column 1 the column is then put back.
    void lineFeed() override;
    void eraseRow() override;
    void push() override { out_.push(); }
    int flush() override { return out_.flush(); }

private:
    void sequence(int count, char final);

    OutputBuffer& out_;
    int replyFd_;
    KeepKeys keep_;
    TerminalSize size_;
    ScreenPosition at_{1, 1};  // where our own output left the cursor
};

class PlainScreen final : public ScreenBackEnd {
public:
    explicit PlainScreen(OutputBuffer& out) : out_(out) {}

    bool addressable() const override { return false; }
    bool cursorPosition(ScreenPosition&) override { return false; }
    void setScrollingArea(int, int) override {}
    void freeScrollingArea() override {}
    void moveCursor(ScreenPosition) override {}
    void putGlyph(char16_t glyph) override;
    void putByte(std::uint8_t byte) override { putGlyph(glyphOf(byte)); }
    void putBytes(const std::uint8_t* bytes, std::size_t count) override;
    void carriageReturn() override { out_.put('\r'); }
    void lineFeed() override { out_.put('\n'); }
    void eraseRow() override {}
    void push() override { out_.push(); }
    int flush() override { return out_.flush(); }

private:
    OutputBuffer& out_;
};
