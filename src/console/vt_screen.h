// The screen back ends for a terminal on standard output: VT sequences, and
// plain lines for a terminal that takes no sequences (or never said where
// its cursor is).
#pragma once

#include "console/output_buffer.h"
#include "console/screen_back_end.h"

// Keys that were read while waiting for the terminal's answers, handed to
// the keyboard as typed ahead.
using KeepKeys = void (*)(int fd, const std::uint8_t* keys, int count);

class VtScreen final : public ScreenBackEnd {
public:
    // Writes into `out`; reads the answers from `replyFd` (-1 for none),
    // handing typed keys to `keep`.
    VtScreen(OutputBuffer& out, int replyFd, KeepKeys keep) : out_(out), replyFd_(replyFd), keep_(keep) {}

    bool addressable() const override { return true; }
    // Asks for the position and then the device attributes; terminals answer
    // in order, so the attributes without a position mean the terminal has
    // no position report, at once. Waits at most kAnswerBoundMs.
    bool cursorPosition(ScreenPosition& at) override;
    void setScrollingArea(int top, int bottom) override;
    void freeScrollingArea() override;
    void moveCursor(ScreenPosition to) override;
    void putGlyph(char16_t glyph) override;
    void carriageReturn() override { out_.put('\r'); }
    void lineFeed() override;
    void eraseRow() override;
    void push() override { out_.push(); }
    int flush() override { return out_.flush(); }

private:
    OutputBuffer& out_;
    int replyFd_;
    KeepKeys keep_;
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
    void carriageReturn() override { out_.put('\r'); }
    void lineFeed() override { out_.put('\n'); }
    void eraseRow() override {}
    void push() override { out_.push(); }
    int flush() override { return out_.flush(); }

private:
    OutputBuffer& out_;
};
