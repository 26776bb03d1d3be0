// A small model of a VT terminal's screen, fed with what a program wrote
// to it: the cells, the cursor with the pending wrap after the last column,
// the scroll region, the queries it asked, and every sequence or control
// byte outside the few that the program may send. Where terminals differ it
// does what xterm does. Both the fake layer's terminal and the played
// terminal of the pseudo-terminal tests are this model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// In a namespace of its own: the console's screen has a ScreenPosition
// too, and the fake layer's tests link both into one program.
namespace screen_model {
struct ScreenPosition {
    int row;
    int column;
    bool operator==(const ScreenPosition&) const = default;
};
}  // namespace screen_model

// A query the terminal was asked, and where its cursor stood then: the
// place that the answer to a position query names.
struct TerminalQuery {
    enum Kind { cursorPosition, deviceAttributes } kind;
    screen_model::ScreenPosition cursor;
};

// The terminal's answer to a position query.
std::string cursorPositionReport(screen_model::ScreenPosition at);

// What a line feed does: only the line feed, as on a pseudo-terminal's
// master side, where the tty's output processing has already put a carriage
// return before it; or the carriage return too, for a model fed with what
// the program wrote, before the tty adds it.
enum class LineFeeds { asSent, withCarriageReturn };

class ScreenModel {
public:
    ScreenModel(int columns, int rows, LineFeeds lineFeeds = LineFeeds::asSent);

    // What the shell left before the program started: a row's text (the
    // rest of the row blank) and where the cursor stands.
    void fillRow(int row, std::string_view text);
    void placeCursor(screen_model::ScreenPosition at);

    // Takes the next bytes that reached the terminal, in any pieces.
    void feed(std::string_view bytes);

    // Lines that scrolled off the top, oldest first, as a terminal keeps
    // them; the shell's older output can be put there too.
    void addScrolledOff(std::string_view text);
    // The window grows or shrinks to this many rows, as xterm does it: a
    // taller window first takes back lines scrolled off the top (the text
    // and the cursor move down), then adds blank rows; a shorter one
    // scrolls off the rows above the cursor first. The region resets.
    void resize(int rows);
    // Every line the terminal still has: those scrolled off, then the rows.
    std::vector<std::string> history() const;

    // The queries seen since the last call, in order.
    std::vector<TerminalQuery> takeQueries();

    // The row's text (UTF-8), without its trailing blanks.
    std::string row(int row) const;
    bool shows(std::string_view text) const;
    screen_model::ScreenPosition cursor() const { return cursor_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    bool regionIsWholeScreen() const { return top_ == 1 && bottom_ == rows_; }

    int positionQueries() const { return positionQueries_; }
    int attributeQueries() const { return attributeQueries_; }
    int regionSettings() const { return regionSettings_; }
    // Settings that left less than the whole screen to scroll.
    int regionNarrowings() const { return regionNarrowings_; }
    int cursorMoves() const { return cursorMoves_; }
    long long bytesSeen() const { return bytesSeen_; }
    // Each thing that reached the terminal but is none of the program's own
    // sequences: OSC, DCS and other strings, modes, colours, BEL, raw
    // control bytes, bytes that are not UTF-8.
    const std::vector<std::string>& foreign() const { return foreign_; }
    // Everything that arrived, for messages.
    const std::string& transcript() const { return transcript_; }

private:
    enum class State { ground, escape, controlSequence, string, stringEscape, designate };
    void print(char32_t glyph);
    void lineFeed();
    void reverseLineFeed();
    void scrollUp(int top, int bottom);
    void scrollDown(int top, int bottom);
    void escapeFinal(char final);
    void controlSequenceFinal(char final);
    void control(unsigned char byte);
    void flagForeign(std::string what);
    int parameter(std::size_t index, int fallback) const;

    int columns_;
    int rows_;
    LineFeeds lineFeeds_;
    std::vector<std::u32string> cells_;
    std::vector<std::u32string> scrolledOff_;
    screen_model::ScreenPosition cursor_{1, 1};
    bool wrapPending_ = false;
    struct Saved {
        screen_model::ScreenPosition cursor{1, 1};
        bool wrapPending = false;
    } saved_;
    int top_ = 1;
    int bottom_;

    State state_ = State::ground;
    std::string sequence_;  // the escape or control sequence being read
    char32_t codePoint_ = 0;
    int continuationBytes_ = 0;

    std::vector<TerminalQuery> queries_;
    int positionQueries_ = 0;
    int attributeQueries_ = 0;
    int regionSettings_ = 0;
    int regionNarrowings_ = 0;
    int cursorMoves_ = 0;
    long long bytesSeen_ = 0;
    std::vector<std::string> foreign_;
    std::string transcript_;
};

// Bytes shown with their control characters spelled out, for messages.
std::string visible(std::string_view bytes);
