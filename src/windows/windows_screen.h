// The screen back end for a Windows console: the console's own calls, not
// sequences (a console host may not take them). Rows and columns count in
// the console's window, not in its whole buffer. Bytes are shown as the
// console's output code page shows them (a character of two bytes in a
// double-byte code page, or of several in UTF-8, as one), except the
// control bytes, which are their code page 437 glyphs, so that no byte of
// data steers the console.
#pragma once

#include <cstdint>

#include "os/screen_back_end.h"

class WindowsConsoleScreen final : public ScreenBackEnd {
public:
    // `held`: whether this is the screen of the run that holds the console.
    // Otherwise it writes plain lines at the cursor, changing no mode but
    // the one that keeps line ends (and that only in the run that holds it).
    explicit WindowsConsoleScreen(bool held) : held_(held) {}

    bool addressable() const override { return held_; }
    // The cursor from the screen buffer, counted in its window; false when
    // it stands outside the window.
    bool cursorPosition(ScreenPosition& at) override;
    // Also stops the console wrapping at the line's end: the model wraps.
    void setScrollingArea(int top, int bottom) override;
    // Gives the console its own wrap back.
    void freeScrollingArea() override;
    void moveCursor(ScreenPosition to) override;
    void putGlyph(char16_t glyph) override;
    void putByte(std::uint8_t byte) override;
    void carriageReturn() override;
    void lineFeed() override;
    void eraseRow() override;
    void push() override;
    int flush() override;

private:
    void writeRun();
    void takeBytes();
    void writeText(const wchar_t* text, int length);
    void note(bool ok);

    bool held_;
    ScreenPosition cursor_{1, 1};
    int top_ = 0;  // the scrolling area; 0 and 0: the whole window
    int bottom_ = 0;
    static constexpr int kRunRoom = 512;
    static constexpr int kBytesRoom = 256;
    char16_t run_[kRunRoom] = {};  // glyphs not yet written, from runStart_
    int runLength_ = 0;
    std::uint8_t bytes_[kBytesRoom] = {};  // and the bytes after them, still to be read in the code page
    int byteCount_ = 0;
    unsigned codePage_ = 0;  // the output code page, asked at the first byte
    ScreenPosition runStart_{1, 1};
    int failure_ = 0;
};
