// What the screen model asks of a terminal. The model keeps the cursor, the
// fit rule, the wrap and the scrolling area; a back end only carries out
// its orders, with VT sequences, as plain lines, or with a platform's own
// console calls. It lies with the operating-system interface because a
// platform's layer may give its own console as one.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScreenPosition {
    int row;     // 1-based
    int column;  // 1-based
};

class ScreenBackEnd {
public:
    virtual ~ScreenBackEnd() = default;

    // Whether the back end can say where the cursor stands, move it, and
    // keep a scrolling area. One that cannot writes lines from where the
    // cursor stands and leaves scrolling to the terminal.
    virtual bool addressable() const = 0;
    // Where the terminal's cursor stands; false when it does not say.
    virtual bool cursorPosition(ScreenPosition& at) = 0;
    // Sends the question ahead, for the next cursorPosition to take the
    // answer: the run goes on while the answer is on its way. False when
    // nothing was sent (a console that says at once, or a failure).
    virtual bool askCursorPosition() { return false; }
    // From now on only rows top to bottom scroll; the cursor stays where
    // it is, or, if it may have come below that area, is brought inside.
    virtual void setScrollingArea(int top, int bottom) = 0;
    // The whole screen scrolls again, the cursor staying where it is. At
    // once, not buffered: async-signal-safe.
    virtual void freeScrollingArea() = 0;
    virtual void moveCursor(ScreenPosition to) = 0;
    // One character cell at the cursor, which moves one column right.
    virtual void putGlyph(char16_t glyph) = 0;
    // One byte of text: its code page 437 glyph, unless the back end's
    // console shows bytes in a code page of its own.
    virtual void putByte(std::uint8_t byte) = 0;
    // Bytes of text in one row, as putByte would put each.
    virtual void putBytes(const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) putByte(bytes[i]);
    }
    virtual void carriageReturn() = 0;
    // One row down, in the same column; on the bottom row of the
    // scrolling area, the area scrolls up by one row instead.
    virtual void lineFeed() = 0;
    // Blanks the cursor's row.
    virtual void eraseRow() = 0;
    // Sends what waits; flush also returns 0, or the code of a failed write.
    virtual void push() = 0;
    virtual int flush() = 0;
};
