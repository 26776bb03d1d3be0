#include "console/screen.h"

#include "os/os.h"

void Screen::start(ScreenBackEnd& backEnd, ScreenBackEnd& plain, int width, int rows) {
    backEnd_ = &backEnd;
    plain_ = &plain;
    width_ = width;
    rows_ = rows;
    cursor_ = {rows, 1};
    scrollBeforeFirstOutput_ = false;
    areaSet_.store(false);
    areaOwner_.store(nullptr);
    cursorLost_.store(false);
    // The answer is taken at the first output, as after a stop: the run
    // goes on while it is on its way.
    if (backEnd_->addressable() && backEnd_->askCursorPosition()) {
        cursorLost_.store(true);
        return;
    }
    placeCursor();
}

void Screen::reset() {
    backEnd_ = plain_ = nullptr;
    areaSet_.store(false);
    areaOwner_.store(nullptr);
    cursorLost_.store(false);
}

void Screen::placeCursor() {
    ScreenPosition at{rows_, 1};
    // A cursor outside the window's size means the size is wrong: no
    // geometry to place anything by.
    if (!backEnd_->addressable() || !backEnd_->cursorPosition(at) || at.row < 1 || at.row > rows_ || at.column < 1 ||
        at.column > width_) {
        // Nothing on the screen above may change: plain lines from here on.
        backEnd_ = plain_;
        cursor_ = {rows_, 1};
        return;
    }
    scrollBeforeFirstOutput_ = at.row == rows_ && rows_ >= 2;
    if (scrollBeforeFirstOutput_) at.row = rows_ - 1;
    cursor_ = at;
}

// After a stop, or while the answer to the question that start-up sent is
// still to be taken: the cursor is placed before anything goes by it.
void Screen::placeIfLost() {
    if (!cursorLost_.exchange(false)) return;
    if (!backEnd_->addressable()) {
        cursor_.column = 1;
        return;
    }
    backEnd_->push();
    placeCursor();
}

// Before each output: at the first (and the first after a stop) the
// scrolling area is set, and from the last row the cursor goes up to the
// row above; after a stop the cursor is asked for again.
void Screen::prepareForOutput() {
    placeIfLost();
    if (!backEnd_->addressable() || areaSet_.load()) return;
    OperatingSystem& os = operatingSystem();
    os.holdSignals();
    areaSet_.store(true);
    areaOwner_.store(backEnd_);
    if (rows_ >= 3) backEnd_->setScrollingArea(1, rows_ - 1);  // a one-row area scrolls by hand
    backEnd_->moveCursor(cursor_);
    os.releaseSignals();
    if (scrollBeforeFirstOutput_) {
        scrollBeforeFirstOutput_ = false;
        moveDown();
    }
}

void Screen::moveDown() {
    if (!backEnd_->addressable()) {
        backEnd_->lineFeed();
        return;
    }
    if (cursor_.row < areaBottom()) {
        ++cursor_.row;
    } else if (rows_ == 2) {
        backEnd_->eraseRow();  // the area is one row: scrolling it blanks it
        return;
    }
    backEnd_->lineFeed();
}

void Screen::put(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        prepareForOutput();
        if (cursor_.column > width_) {
            cursor_.column = 1;
            backEnd_->carriageReturn();
            moveDown();
        }
        // The column is at most the width here, so the row has room for one or more.
        const std::size_t room = static_cast<std::size_t>(width_) + 1 - static_cast<std::size_t>(cursor_.column);
        const std::size_t n = count < room ? count : room;
        backEnd_->putBytes(bytes, n);
        cursor_.column += static_cast<int>(n);
        bytes += n;
        count -= n;
    }
}

void Screen::endLine() {
    prepareForOutput();
    cursor_.column = 1;
    backEnd_->carriageReturn();
    moveDown();
}

void Screen::carriageReturn() {
    prepareForOutput();
    cursor_.column = 1;
    backEnd_->carriageReturn();
}

void Screen::lineFeed() {
    prepareForOutput();
    moveDown();
}

void Screen::release() {
    if (ScreenBackEnd* owner = areaOwner_.load()) owner->freeScrollingArea();
    areaSet_.store(false);
}
