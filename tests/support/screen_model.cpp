/*
 * Plays the bytes a program wrote into a grid of code points, one byte at a time. feed() runs a
 * state machine that sends finished characters to print(), control bytes to control(), and
 * completed sequences to escapeFinal() or controlSequenceFinal(). These share the cursor, the
 * pending wrap and the scroll region, and lineFeed() and reverseLineFeed() decide between moving
 * the cursor and scrolling. What the model does not act on becomes a text in foreign_ and leaves
 * the cells alone. Rows and columns count from 1 in the interface and in sequences, so each access
 * to cells_ subtracts 1.
 */
#include "screen_model.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

constexpr unsigned char kEscape = 0x1B;

// Encodes one code point by its size, with six bits in each byte after the first. U+00E9 takes the
// two-byte branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// A row's text (UTF-8), without its trailing blanks.
std::string textOf(const std::u32string& cells) {
    // Blanks inside the text stay. A blank that was printed at the end looks the same as a cell
    // never written, so both are dropped, and an empty row gives an empty string.
    std::size_t end = cells.size();
    while (end > 0 && cells[end - 1] == U' ') --end;
    std::string s;
    for (std::size_t i = 0; i < end; ++i) s += utf8(cells[i]);
    return s;
}

}  // namespace

std::string visible(std::string_view bytes) {
    std::string s;
    for (char ch : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control byte
        // below; as unsigned it goes through unchanged, so UTF-8 text stays readable.
        const auto b = static_cast<unsigned char>(ch);
        if (b == kEscape) {
            s += "\\e";
        } else if (b == '\r') {
            s += "\\r";
        } else if (b == '\n') {
            s += "\\n";
        } else if (b < 0x20 || b == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            s += hex;
        } else {
            s += ch;
        }
    }
    return s;
}

std::string cursorPositionReport(screen_model::ScreenPosition at) {
    // The row comes before the column, both from 1: row 1, column 3 gives ESC [ 1 ; 3 R.
    return "\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.column) + "R";
}

// The region starts as the whole screen, from top_ at 1 to bottom_ at the last row. Both sizes
// must be at least 1, since printing, scrolling and the clamps all count on a first row and
// column.
ScreenModel::ScreenModel(int columns, int rows, LineFeeds lineFeeds)
    : columns_(columns),
      rows_(rows),
      lineFeeds_(lineFeeds),
      cells_(static_cast<std::size_t>(rows), std::u32string(static_cast<std::size_t>(columns), U' ')),
      bottom_(rows) {}

// Each byte fills one cell as its own code point, with no UTF-8 decoding, so the text should be
// ASCII. Text longer than the row is cut, and the cursor does not move. The row must lie on the
// screen, as it is not checked.
void ScreenModel::fillRow(int row, std::string_view text) {
    std::u32string& cells = cells_[static_cast<std::size_t>(row - 1)];
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = i < text.size() ? static_cast<unsigned char>(text[i]) : U' ';
}

// The position is taken unclamped and print() indexes the cells with it, so it must be on the
// screen. It does not count as one of the program's cursor moves.
void ScreenModel::placeCursor(screen_model::ScreenPosition at) {
    cursor_ = at;
    wrapPending_ = false;
}

// Leaves the list empty for the next call; the query counters keep their totals.
std::vector<TerminalQuery> ScreenModel::takeQueries() { return std::exchange(queries_, {}); }

std::string ScreenModel::row(int row) const { return textOf(cells_[static_cast<std::size_t>(row - 1)]); }

// Looks at one row at a time, so text that wrapped onto a second row is not found, nor are blanks
// that end a row, which row() strips.
bool ScreenModel::shows(std::string_view text) const {
    for (int r = 1; r <= rows_; ++r) {
        if (row(r).find(text) != std::string::npos) return true;
    }
    return false;
}

// The line is cut or padded to the screen's width, because resize() may move it back into cells_
// as a row. It goes in as the newest line, the first that a taller window takes back.
void ScreenModel::addScrolledOff(std::string_view text) {
    std::u32string cells(static_cast<std::size_t>(columns_), U' ');
    for (std::size_t i = 0; i < cells.size() && i < text.size(); ++i) cells[i] = static_cast<unsigned char>(text[i]);
    scrolledOff_.push_back(cells);
}

void ScreenModel::resize(int rows) {
    const std::u32string blank(static_cast<std::size_t>(columns_), U' ');
    while (rows_ < rows) {
        // With 4 rows, the cursor on row 3 and two lines scrolled off, resize(7) takes back both
        // lines, moves the cursor to row 5 and then adds one blank row.
        if (!scrolledOff_.empty()) {
            cells_.insert(cells_.begin(), scrolledOff_.back());
            scrolledOff_.pop_back();
            ++cursor_.row;
        } else {
            cells_.push_back(blank);
        }
        ++rows_;
    }
    while (rows_ > rows) {
        // Rows above the cursor go to the scrolled-off lines. Once the cursor is on row 1, rows
        // are dropped from the bottom instead, and those are lost to history() too.
        if (cursor_.row > 1) {
            scrolledOff_.push_back(cells_.front());
            cells_.erase(cells_.begin());
            --cursor_.row;
        } else {
            cells_.pop_back();
        }
        --rows_;
    }
    // The old margins may not fit the new height, and a bottom_ beyond rows_ would make scrolling
    // index past cells_.
    top_ = 1;
    bottom_ = rows_;
    wrapPending_ = false;
}

std::vector<std::string> ScreenModel::history() const {
    std::vector<std::string> lines;
    for (const std::u32string& cells : scrolledOff_) lines.push_back(textOf(cells));
    for (const std::u32string& cells : cells_) lines.push_back(textOf(cells));
    return lines;
}

void ScreenModel::flagForeign(std::string what) { foreign_.push_back(std::move(what)); }

void ScreenModel::feed(std::string_view bytes) {
    // The state, the sequence so far and a half-read code point are members, so a sequence or
    // character may be split between two calls.
    transcript_.append(bytes);
    bytesSeen_ += static_cast<long long>(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        switch (state_) {
            case State::ground:
                if (continuationBytes_ > 0) {
                    if ((b & 0xC0) == 0x80) {
                        codePoint_ = (codePoint_ << 6) | (b & 0x3F);
                        if (--continuationBytes_ == 0) {
                            // A C1 control can arrive encoded as two bytes: 0xC2 0x85 gives (2 <<
                            // 6) | 5 = 0x85, which is reported instead of being put in a cell.
                            if (codePoint_ >= 0x80 && codePoint_ < 0xA0) {
                                char name[32];
                                std::snprintf(
                                    name, sizeof name, "the C1 control U+%04X", static_cast<unsigned>(codePoint_));
                                flagForeign(name);
                            } else {
                                print(codePoint_);
                            }
                        }
                        continue;
                    }
                    // The byte that cut the sequence short is not lost: it goes on to the checks
                    // below and is handled as a fresh one.
                    continuationBytes_ = 0;
                    flagForeign("a UTF-8 sequence cut short");
                }
                if (b == kEscape) {
                    state_ = State::escape;
                    // Starts the sequence afresh with its ESC at index 0. parameter() and
                    // controlSequenceFinal() rely on this, as they expect the parameters to begin
                    // at index 2, after ESC and [.
                    sequence_ = "\x1b";
                } else if (b < 0x20 || b == 0x7F) {
                    control(b);
                } else if (b < 0x80) {
                    print(b);
                } else if ((b & 0xE0) == 0xC0) {
                    codePoint_ = b & 0x1F;
                    continuationBytes_ = 1;
                } else if ((b & 0xF0) == 0xE0) {
                    codePoint_ = b & 0x0F;
                    continuationBytes_ = 2;
                } else if ((b & 0xF8) == 0xF0) {
                    codePoint_ = b & 0x07;
                    continuationBytes_ = 3;
                } else {
                    // Comes here for a continuation byte with no lead before it (0x80 to 0xBF) and
                    // for 0xF8 and up.
                    char hex[40];
                    std::snprintf(hex, sizeof hex, "the byte 0x%02X, not UTF-8", b);
                    flagForeign(hex);
                }
                break;
            case State::escape:
                sequence_ += ch;
                if (b == '[') {
                    state_ = State::controlSequence;
                } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
                    state_ = State::string;
                } else if (b == '(' || b == ')' || b == '*' || b == '+' || b == '#' || b == '%' || b == ' ') {
                    // These take exactly one more byte, which must be consumed with them or it
                    // would be printed as text.
                    state_ = State::designate;
                } else {
                    state_ = State::ground;
                    escapeFinal(ch);
                }
                break;
            case State::designate:
                sequence_ += ch;
                state_ = State::ground;
                flagForeign("the sequence " + visible(sequence_));
                break;
            case State::controlSequence:
                sequence_ += ch;
                // A byte from 0x40 to 0x7E ends the sequence; parameters and intermediate bytes
                // lie below that range and are only collected.
                if (b >= 0x40 && b <= 0x7E) {
                    state_ = State::ground;
                    controlSequenceFinal(ch);
                } else if (b < 0x20 || sequence_.size() > 64) {
                    // A control byte inside the sequence, or more than 64 bytes without a final
                    // one, gives it up, so that a missing end cannot swallow the rest of the
                    // output.
                    state_ = State::ground;
                    flagForeign("a broken control sequence " + visible(sequence_));
                }
                break;
            case State::string:
            case State::stringEscape:
                sequence_ += ch;
                // A string ends at BEL or at ESC followed by a backslash. The whole string becomes
                // one foreign entry.
                if (b == 0x07 || (state_ == State::stringEscape && b == '\\')) {
                    state_ = State::ground;
                    flagForeign("the string " + visible(sequence_));
                } else {
                    // An ESC only makes the end possible: if another byte than the backslash
                    // follows, the string goes on.
                    state_ = b == kEscape ? State::stringEscape : State::string;
                }
                break;
        }
    }
}

void ScreenModel::control(unsigned char byte) {
    if (byte == '\r') {
        cursor_.column = 1;
        wrapPending_ = false;
    } else if (byte == '\n') {
        // Applies to the raw byte only; ESC D calls lineFeed() directly and keeps the column in
        // either mode.
        if (lineFeeds_ == LineFeeds::withCarriageReturn) cursor_.column = 1;
        lineFeed();
    } else if (byte == 0x07) {
        flagForeign("BEL");
    } else {
        // Backspace and tab end here as well, so they are reported and do not move the cursor.
        flagForeign("the control byte " + visible(std::string(1, static_cast<char>(byte))));
    }
}

void ScreenModel::print(char32_t glyph) {
    // The wrap is carried out only when another character comes. On 10 columns, the tenth
    // character leaves the cursor at column 10 with the wrap pending, and the eleventh lands in
    // column 1 of the next row. A full row followed by a carriage return and line feed thus moves
    // down one row, not two.
    if (wrapPending_) {
        wrapPending_ = false;
        cursor_.column = 1;
        lineFeed();
    }
    cells_[static_cast<std::size_t>(cursor_.row - 1)][static_cast<std::size_t>(cursor_.column - 1)] = glyph;
    if (cursor_.column < columns_) {
        ++cursor_.column;
    } else {
        wrapPending_ = true;
    }
}

void ScreenModel::scrollUp(int top, int bottom) {
    // Only a line leaving the top of the screen is kept as history; a region that starts lower
    // loses its first row. This must come before the loop, which overwrites that row.
    if (top == 1) scrolledOff_.push_back(cells_.front());
    for (int r = top; r < bottom; ++r) cells_[static_cast<std::size_t>(r - 1)] = cells_[static_cast<std::size_t>(r)];
    cells_[static_cast<std::size_t>(bottom - 1)].assign(static_cast<std::size_t>(columns_), U' ');
}

void ScreenModel::scrollDown(int top, int bottom) {
    // Runs from the bottom up, so that each row is copied before it is overwritten. The region's
    // last row is lost.
    for (int r = bottom; r > top; --r)
        cells_[static_cast<std::size_t>(r - 1)] = cells_[static_cast<std::size_t>(r - 2)];
    cells_[static_cast<std::size_t>(top - 1)].assign(static_cast<std::size_t>(columns_), U' ');
}

void ScreenModel::lineFeed() {
    wrapPending_ = false;
    // On the region's last row the text scrolls and the cursor stays. A cursor below the region
    // moves down without scrolling and stops at the screen's last row.
    if (cursor_.row == bottom_) {
        scrollUp(top_, bottom_);
    } else if (cursor_.row < rows_) {
        ++cursor_.row;
    }
}

void ScreenModel::reverseLineFeed() {
    wrapPending_ = false;
    // The mirror of lineFeed(): it scrolls only on the region's first row, and a cursor above the
    // region stops at row 1.
    if (cursor_.row == top_) {
        scrollDown(top_, bottom_);
    } else if (cursor_.row > 1) {
        --cursor_.row;
    }
}

void ScreenModel::escapeFinal(char final) {
    switch (final) {
        case 'D':
            lineFeed();
            break;
        case 'E':
            cursor_.column = 1;
            lineFeed();
            break;
        case 'M':
            reverseLineFeed();
            break;
        // The pending wrap is saved and restored with the cursor, as xterm
        // does: text after ESC 8 at the last column still starts a new row.
        case '7':
            saved_ = {cursor_, wrapPending_};
            break;
        // Without an earlier ESC 7 this goes to row 1, column 1 with no wrap pending, the values
        // saved_ starts with.
        case '8':
            cursor_ = saved_.cursor;
            wrapPending_ = saved_.wrapPending;
            break;
        default:
            flagForeign("the sequence " + visible(sequence_));
    }
}

// The sequence's numbered parameter (from 0), or the fallback when it is
// missing or 0.
int ScreenModel::parameter(std::size_t index, int fallback) const {
    // Skips ESC and [, then one semicolon for each parameter before the wanted one. In ESC [ 2;99
    // r, index 1 starts after the semicolon and reads 99; in ESC [ 2 H there is no semicolon, so
    // index 1 gives the fallback.
    std::size_t at = 2;
    for (std::size_t i = 0; i < index; ++i) {
        at = sequence_.find(';', at);
        if (at == std::string::npos) return fallback;
        ++at;
    }
    int value = 0;
    bool any = false;
    for (; at < sequence_.size() && sequence_[at] >= '0' && sequence_[at] <= '9'; ++at) {
        // The cap keeps a long run of digits from overflowing the int, and callers can still add
        // the result to a row or column.
        value = std::min(value * 10 + (sequence_[at] - '0'), 100000);
        any = true;
    }
    return any && value != 0 ? value : fallback;
}

void ScreenModel::controlSequenceFinal(char final) {
    const std::string parameters = sequence_.substr(2, sequence_.size() - 3);
    // A private marker such as ? or > fails this test, so ESC [ ? 6 n is reported here and never
    // reaches the query case below.
    const bool plainNumbers = parameters.find_first_not_of("0123456789;") == std::string::npos;
    if (!plainNumbers) {
        flagForeign("the control sequence " + visible(sequence_));
        return;
    }
    auto clampRow = [&](int r) { return std::clamp(r, 1, rows_); };
    auto clampColumn = [&](int c) { return std::clamp(c, 1, columns_); };
    switch (final) {
        case 'H':
        case 'f':
            cursor_ = {clampRow(parameter(0, 1)), clampColumn(parameter(1, 1))};
            wrapPending_ = false;
            ++cursorMoves_;
            break;
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'G':
        case 'd': {
            // For A to D this is a distance, for G and d a position. It is at least 1, since 0
            // counts as missing. The limits are the screen's edges, not the scroll region's, and a
            // move that is stopped at an edge still counts.
            const int n = parameter(0, 1);
            if (final == 'A') cursor_.row = std::max(cursor_.row - n, 1);
            if (final == 'B') cursor_.row = std::min(cursor_.row + n, rows_);
            if (final == 'C') cursor_.column = std::min(cursor_.column + n, columns_);
            if (final == 'D') cursor_.column = std::max(cursor_.column - n, 1);
            if (final == 'G') cursor_.column = clampColumn(n);
            if (final == 'd') cursor_.row = clampRow(n);
            wrapPending_ = false;
            ++cursorMoves_;
            break;
        }
        // As xterm: a bottom beyond the screen is the last row, and a
        // region of less than two rows is refused, leaving the region and
        // the cursor as they were; a region set sends the cursor home.
        case 'r': {
            const int top = parameter(0, 1);
            const int bottom = std::min(parameter(1, rows_), rows_);
            // Counts refused settings too. On 4 rows, 2;99 becomes rows 2 to 4, while 3;3 fails
            // the test below. Without parameters the region is the whole screen again.
            ++regionSettings_;
            if (top < bottom) {
                top_ = top;
                bottom_ = bottom;
                // Must follow the two assignments, as regionIsWholeScreen() reads the new margins.
                if (!regionIsWholeScreen()) ++regionNarrowings_;
                cursor_ = {1, 1};
                wrapPending_ = false;
            }
            break;
        }
        case 'K': {
            std::u32string& cells = cells_[static_cast<std::size_t>(cursor_.row - 1)];
            const int mode = parameter(0, 0);
            // Mode 0 clears from the cursor to the row's end, mode 1 from the start through the
            // cursor, any other the whole row. With the cursor at column 4 of 10, mode 0 clears
            // indexes 3 to 9 and mode 1 indexes 0 to 3. The cursor and a pending wrap stay.
            const auto from = static_cast<std::size_t>(mode == 0 ? cursor_.column - 1 : 0);
            const auto to = static_cast<std::size_t>(mode == 1 ? cursor_.column : columns_);
            for (std::size_t i = from; i < to; ++i) cells[i] = U' ';
            break;
        }
        case 'J': {
            const int mode = parameter(0, 0);
            for (int r = 1; r <= rows_; ++r) {
                if ((mode == 0 && r > cursor_.row) || (mode == 1 && r < cursor_.row) || mode == 2) {
                    cells_[static_cast<std::size_t>(r - 1)].assign(static_cast<std::size_t>(columns_), U' ');
                }
            }
            break;
        }
        case 'n':
            if (parameters == "6") {
                ++positionQueries_;
                // The cursor is copied now, so later output does not change the answer. While a
                // wrap is pending it names the last column.
                queries_.push_back({TerminalQuery::cursorPosition, cursor_});
            } else {
                flagForeign("the report request " + visible(sequence_));
            }
            break;
        case 'c':
            if (parameters.empty() || parameters == "0") {
                ++attributeQueries_;
                queries_.push_back({TerminalQuery::deviceAttributes, cursor_});
            } else {
                flagForeign("the attribute request " + visible(sequence_));
            }
            break;
        default:
            // Sequences with plain numbers but another final byte end here, colour settings (final
            // m) among them.
            flagForeign("the control sequence " + visible(sequence_));
    }
}
