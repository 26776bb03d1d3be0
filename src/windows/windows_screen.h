// The screen back end for a Windows console: the console's own calls, not
// sequences (a console host may not take them). Rows and columns count in
// the console's window, not in its whole buffer.
#pragma once

#include "console/screen_back_end.h"

class WindowsConsoleScreen final : public ScreenBackEnd {
public:
    // `held`: whether this run holds the console. One that does not leaves
    // the console to the run that does, and writes plain lines at the
    // cursor, changing no mode.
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
    void carriageReturn() override;
    void lineFeed() override;
    void eraseRow() override;
    void push() override;
    int flush() override;

private:
    void writeRun();
    void note(bool ok);

    bool held_;
    ScreenPosition cursor_{1, 1};
    int top_ = 0;  // the scrolling area; 0 and 0: the whole window
    int bottom_ = 0;
    char16_t run_[256] = {};  // glyphs not yet written, from runStart_
    int runLength_ = 0;
    ScreenPosition runStart_{1, 1};
    int failure_ = 0;
};
