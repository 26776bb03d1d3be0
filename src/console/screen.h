// The screen model: where the next character goes, the wrap at the width,
// the scrolling area (every row but the last, which keeps what it held),
// and each byte shown as its code page 437 glyph. It orders a back end
// about; only the model counts, so the cursor stays in step with the
// terminal's.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/screen_back_end.h"

class Screen {
public:
    // Starts on `backEnd` for a screen of this size, at the terminal's
    // cursor (on the row above the last if it stands there, in which case
    // the area first scrolls). A terminal that does not say where its
    // cursor is gets plain lines from `plain`, from where the cursor stands.
    void start(ScreenBackEnd& backEnd, ScreenBackEnd& plain, int width, int rows);
    // No screen: nothing to put back.
    void reset();

    int width() const { return width_; }
    // Where the next character goes: the cursor is placed first if it is
    // still to be (the answer to start-up's question not yet taken).
    int column() {
        placeIfLost();
        return cursor_.column;
    }
    // Whether the cursor is placed and the last row kept.
    bool addressable() const { return backEnd_->addressable(); }

    // Each byte in one cell; past the last column the next goes to the
    // next row. The back end gets them a row at a time.
    void put(const std::uint8_t* bytes, std::size_t count);
    void put(std::uint8_t byte) { put(&byte, 1); }
    // Column 1 of the next row; after a character in the last column only
    // one row down, so no empty row is left.
    void endLine();
    // A carriage return and a line feed as the report and the prompt hold them.
    void carriageReturn();
    void lineFeed();

    void push() { backEnd_->push(); }
    int flush() { return backEnd_->flush(); }

    // The whole screen scrolls again (at the end, or while the shell has the
    // terminal); the next output takes the area back. Async-signal-safe.
    void release();
    // The shell had the screen (we were stopped): the next output asks
    // again where the cursor is. Async-signal-safe.
    void cursorLost() { cursorLost_.store(true); }

private:
    void placeCursor();
    void placeIfLost();
    void prepareForOutput();
    void moveDown();
    int areaBottom() const { return rows_ >= 2 ? rows_ - 1 : 1; }

    ScreenBackEnd* backEnd_ = nullptr;
    ScreenBackEnd* plain_ = nullptr;
    int width_ = 80;
    int rows_ = 25;
    ScreenPosition cursor_{1, 1};  // column width + 1 after a character in the last column
    bool scrollBeforeFirstOutput_ = false;
    std::atomic<bool> areaSet_{false};  // the area is set for this stretch of output
    // The back end that last set the area: it frees it at the end, even
    // after the screen went plain.
    std::atomic<ScreenBackEnd*> areaOwner_{nullptr};
    std::atomic<bool> cursorLost_{false};
};
