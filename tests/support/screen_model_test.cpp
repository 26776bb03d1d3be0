// The VT screen model that both played terminals use, where terminals are
// easy to get wrong: a scroll region refused or cut to the screen, the
// pending wrap across ESC 7 and ESC 8, the tty's carriage return, and
// where a query finds the cursor.
#include "screen_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    const char* what;
    LineFeeds lineFeeds;
    screen_model::ScreenPosition start;
    std::string bytes;
    std::vector<std::string> rows;  // rows 1 to 4 of a 10 by 4 screen
    screen_model::ScreenPosition cursor;
    bool wholeRegion;
};

TEST(ScreenModel, DoesWhatXtermDoes) {
    const Case cases[] = {
        {"a region of one row is refused, and the cursor stays",
         LineFeeds::asSent,
         {3, 4},
         "\x1b[3;3r",
         {"", "", "", ""},
         {3, 4},
         true},
        {"a bottom beyond the screen is its last row; the region sends the cursor home",
         LineFeeds::asSent,
         {3, 4},
         "\x1b[2;99r",
         {"", "", "", ""},
         {1, 1},
         false},
        {"the region cut to the screen scrolls rows 2 to 4 only",
         LineFeeds::asSent,
         {1, 1},
         "top\x1b[2;99r\x1b[2Htwo\x1b[4Hfour\n",
         {"top", "", "four", ""},
         {4, 5},
         false},
        {"ESC 8 brings back the pending wrap that ESC 7 saved",
         LineFeeds::asSent,
         {1, 1},
         "0123456789\x1b"
         "7\r\x1b"
         "8X",
         {"0123456789", "X", "", ""},
         {2, 2},
         true},
        {"without the option a line feed keeps the column",
         LineFeeds::asSent,
         {1, 1},
         "ab\ncd",
         {"ab", "  cd", "", ""},
         {2, 5},
         true},
        {"with it the line feed takes the tty's carriage return",
         LineFeeds::withCarriageReturn,
         {1, 1},
         "ab\ncd",
         {"ab", "cd", "", ""},
         {2, 3},
         true},
    };
    for (const Case& c : cases) {
        ScreenModel screen(10, 4, c.lineFeeds);
        screen.placeCursor(c.start);
        screen.feed(c.bytes);
        for (int r = 1; r <= 4; ++r) EXPECT_EQ(screen.row(r), c.rows[r - 1]) << c.what << ", row " << r;
        EXPECT_EQ(screen.cursor(), c.cursor) << c.what;
        EXPECT_EQ(screen.regionIsWholeScreen(), c.wholeRegion) << c.what;
    }
}

// The answer names the place where the query was asked, even when more
// text follows it before anyone reads the queries.
TEST(ScreenModel, AQueryKeepsWhereTheCursorStood) {
    ScreenModel screen(10, 4);
    screen.feed("ab\x1b[6ncd\x1b[c");
    const std::vector<TerminalQuery> queries = screen.takeQueries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].kind, TerminalQuery::cursorPosition);
    EXPECT_EQ(cursorPositionReport(queries[0].cursor), "\x1b[1;3R");
    EXPECT_EQ(queries[1].kind, TerminalQuery::deviceAttributes);
    EXPECT_TRUE(screen.takeQueries().empty());
}

// A private or secondary request is another terminal's question: no query,
// and a sequence that the program should not have sent.
TEST(ScreenModel, PrivateRequestsAreNoQueries) {
    ScreenModel screen(10, 4);
    screen.feed("\x1b[?6n\x1b[>c");
    EXPECT_TRUE(screen.takeQueries().empty());
    EXPECT_EQ(screen.positionQueries() + screen.attributeQueries(), 0);
    EXPECT_EQ(screen.foreign().size(), 2u);
}

}  // namespace
