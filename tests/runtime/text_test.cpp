// Text services: the eight operations, temporaries and the string space.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/copy_bytes.h"
#include "runtime/text.h"
#include "test_support.h"

namespace {

constexpr int kIllegalFunctionCall = 5;
constexpr int kOutOfStringSpace = 14;
constexpr int kStringFormulaTooComplex = 16;
constexpr int kFatal = 255;

class TextTest : public ::testing::Test, protected RunTimeOnFake {};

std::string str(const TempText& t) { return std::string(t.view()); }
std::string str(const Text& t) { return std::string(t.view()); }

// Every length that takes another way through the copy (bytes one by one,
// four at a time, eight at a time with an overlapping last eight): exactly
// the bytes asked for, and nothing beside them.
TEST(CopyBytes, CopiesExactlyTheCountAndNothingBeside) {
    std::uint8_t from[64];
    for (std::size_t i = 0; i < sizeof from; ++i) from[i] = static_cast<std::uint8_t>(i + 1);
    for (std::size_t count = 0; count <= 62; ++count) {
        std::uint8_t to[64];
        std::memset(to, 0xEE, sizeof to);
        copyBytes(to + 1, from, count);
        EXPECT_EQ(to[0], 0xEE) << count;
        EXPECT_EQ(std::memcmp(to + 1, from, count), 0) << count;
        for (std::size_t i = count + 1; i < sizeof to; ++i) ASSERT_EQ(to[i], 0xEE) << count << " touched " << i;
    }
}

// A tab at every place of every length that takes another way through the
// search (byte by byte, words, an overlapping last word), among bytes one
// bit or one borrow away from it; and one just past the count is not seen.
TEST(ContainsByte, FindsTheByteAtEveryPlaceAndNothingBeside) {
    const std::uint8_t nearMisses[] = {0x08, 0x0A, 0x89, 0x00, 0xFF, 0x19, 0x0B, 0x01};
    for (std::size_t count = 0; count <= 40; ++count) {
        std::uint8_t bytes[48];
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = nearMisses[i % sizeof nearMisses];
        bytes[count] = '\t';
        EXPECT_FALSE(containsByte(bytes, count, '\t')) << count;
        bytes[count] = 0x08;
        for (std::size_t at = 0; at < count; ++at) {
            const std::uint8_t kept = bytes[at];
            bytes[at] = '\t';
            EXPECT_TRUE(containsByte(bytes, count, '\t')) << count << " at " << at;
            bytes[at] = kept;
        }
    }
}

TEST_F(TextTest, FindTextCases) {
    struct Case {
        int start;
        const char* text;
        const char* pattern;
        int expected;
    };
    const Case cases[] = {
        {1, "12-25-2023", "-", 3},
        {4, "12-25-2023", "-", 6},
        {7, "12-25-2023", "-", 0},
        {1, "", "", 0},     // an empty text finds nothing, not even the empty pattern
        {3, "ABC", "", 3},  // the empty pattern is found at the start while it lies in the text
        {4, "ABC", "", 0},
        {5, "ABC", "C", 0},    // a start past the end is not an error
        {1, "AAB", "AB", 2},   // the scan resumes after a partial match
        {1, "ABC", "abc", 0},  // case matters
        {1, "AB", "ABC", 0},   // a pattern longer than the text
        {2, "ABCBC", "BC", 2},
        {3, "ABCBC", "BC", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findText(static_cast<std::int16_t>(c.start), c.text, c.pattern), c.expected)
            << c.start << " '" << c.text << "' '" << c.pattern << "'";
    }
    EXPECT_EQ(findText("12-25-2023", "-"), 3);
    EXPECT_EQ(findText("", ""), 0);
}

TEST_F(TextTest, FindTextRejectsAStartBelowOneBeforeAnythingElse) {
    EXPECT_EQ(exitStatusOf([] { (void)findText(0, "ABC", "B"); }), kIllegalFunctionCall);
    EXPECT_EQ(exitStatusOf([] { (void)findText(-1, "", ""); }), kIllegalFunctionCall);
}

TEST_F(TextTest, MidAndRightTextCases) {
    struct Case {
        const char* text;
        int start;
        int length;
        const char* expected;
    };
    const Case mids[] = {
        {"12-25-2023", 1, 2, "12"},
        {"12-25-2023", 4, 5, "25-20"},
        {"12-25", 4, 9, "25"},  // never beyond the end
        {"ABC", 4, 1, ""},
        {"ABC", 2, 0, ""},
        {"ABC", 1, 32767, "ABC"},
    };
    for (const Case& c : mids) {
        EXPECT_EQ(str(midText(c.text, static_cast<std::int16_t>(c.start), static_cast<std::int16_t>(c.length))),
                  c.expected)
            << c.text << " " << c.start << " " << c.length;
    }
    EXPECT_EQ(str(rightText("12-25-2023", 4)), "2023");
    EXPECT_EQ(str(rightText("23", 4)), "23");
    EXPECT_EQ(str(rightText("ABC", 0)), "");
    EXPECT_EQ(str(rightText("ABC", 3)), "ABC");
}

TEST_F(TextTest, MidAndRightTextRejectNegativeArguments) {
    EXPECT_EQ(exitStatusOf([] { (void)midText("ABC", 1, -1); }), kIllegalFunctionCall);
    EXPECT_EQ(exitStatusOf([] { (void)midText("ABC", 0, 1); }), kIllegalFunctionCall);
    EXPECT_EQ(exitStatusOf([] { (void)midText("", -5, 0); }), kIllegalFunctionCall);
    EXPECT_EQ(exitStatusOf([] { (void)rightText("ABC", -1); }), kIllegalFunctionCall);
}

TEST_F(TextTest, CompareTextIsByteWiseUnsigned) {
    EXPECT_EQ(compareText("AB", "ABC"), Order::less);
    EXPECT_EQ(compareText("B", "ABC"), Order::greater);
    EXPECT_EQ(compareText("", ""), Order::equal);
    EXPECT_EQ(compareText("\x80", "\x7f"), Order::greater);  // bytes above 127 are large, not negative
    EXPECT_EQ(compareText(std::string_view("A\0B", 3), std::string_view("A\0C", 3)), Order::less);
}

TEST_F(TextTest, CommandTailSkipsLeadingBlanksAndUpperCases) {
    struct Case {
        std::string area;  // the bytes before the carriage return
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"     ", ""},
        {"  12-25-2023  ", "12-25-2023  "},
        {" dec-5", "DEC-5"},
        {" `az{@AZ[", "`AZ{@AZ["},        // a to z alone, both ends
        {"\tx", "\tX"},                   // only the blank is skipped
        {std::string(" a\0z", 4), "A"},   // a NUL ends the tail
        {" a\rz", "A"},                   // so does a carriage return
        {" \xe4\xfc-{}", "\xe4\xfc-{}"},  // bytes above 127 and punctuation stay
    };
    for (const Case& c : cases) {
        os.setTail(c.area);
        EXPECT_EQ(str(commandTail()), c.expected) << c.area;
    }
    os.setTail(std::string(200, 'x'));
    EXPECT_EQ(str(commandTail()), std::string(126, 'X'));
}

// Every byte value, at every offset from the area's start, is upper-cased
// or kept as the rule says; and the tail ends at a carriage return or NUL
// at whatever place it stands, with bytes that differ from those two by
// one bit (0x8D, 0x80, 0x0C, 0x01) before it.
TEST_F(TextTest, CommandTailTreatsEveryByteAndEveryEndingPlace) {
    std::string everyByte;
    for (int c = 1; c < 256; ++c) {
        if (c != '\r') everyByte.push_back(static_cast<char>(c));
    }
    for (std::size_t offset = 0; offset < 9; ++offset) {
        for (std::size_t from = 0; from < everyByte.size(); from += 100) {
            const std::string bytes = everyByte.substr(from, 100);
            std::string expected = std::string(offset, 'Q') + bytes;
            for (char& c : expected) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            os.setTail(std::string(offset, 'q') + bytes);
            EXPECT_EQ(str(commandTail()), expected) << offset << " " << from;
        }
    }
    const std::string nearEnds = "\x8d\x80\x0c\x01";
    for (std::size_t at = 0; at < 126; ++at) {
        std::string before;
        for (std::size_t k = 0; k < at; ++k) before.push_back(nearEnds[k % nearEnds.size()]);
        for (char ending : {'\r', '\0'}) {
            os.setTail(before + ending + "zz");
            EXPECT_EQ(str(commandTail()), before) << at;
        }
    }
}

TEST_F(TextTest, SystemDateTextIsMonthDayYearInTenBytes) {
    os.date = {2024, 3, 5};
    EXPECT_EQ(str(systemDateText()), "03-05-2024");
    os.date = {1999, 12, 31};
    EXPECT_EQ(str(systemDateText()), "12-31-1999");
    os.date = {2150, 1, 9};
    EXPECT_EQ(str(systemDateText()), "01-09-2150");
    // The latest and the earliest year that the clock gives.
    os.date = {std::numeric_limits<int>::max(), 12, 31};
    EXPECT_EQ(str(systemDateText()), "12-31-3647");
    os.date = {0, 1, 1};
    EXPECT_EQ(str(systemDateText()), "01-01-0000");
}

TEST_F(TextTest, AssignmentGivesIndependentValues) {
    Text a;
    Text b;
    assignText(a, "first");
    assignText(b, a);
    assignText(a, concatText(a, "!"));
    EXPECT_EQ(str(a), "first!");
    EXPECT_EQ(str(b), "first");
    assignText(a, a);
    EXPECT_EQ(str(a), "first!");
    Text c = b;
    assignText(b, "");
    EXPECT_EQ(str(c), "first");
    EXPECT_EQ(b.length(), 0);
}

// Appending is `a = a + b`: the bytes in order, the source consumed and
// the other texts untouched, whether the destination is the newest block
// (grown in place), an older one (copied), empty, or its own source.
TEST_F(TextTest, AppendingGivesWhatAssigningTheJoinGives) {
    Text a;
    Text older;
    assignText(a, "ab");
    assignText(older, "old");
    appendText(a, "cd");  // the newest block: grown in place
    EXPECT_EQ(str(a), "abcd");
    appendText(older, midText("xyz", 2, 2));  // older, from a temporary
    EXPECT_EQ(str(older), "oldyz");
    EXPECT_EQ(str(a), "abcd");
    appendText(a, a);  // itself, now not the newest
    EXPECT_EQ(str(a), "abcdabcd");
    appendText(a, a);  // itself, the newest
    EXPECT_EQ(str(a), "abcdabcdabcdabcd");
    appendText(a, "");
    EXPECT_EQ(str(a), "abcdabcdabcdabcd");
    Text empty;
    appendText(empty, concatText("p", "q"));
    EXPECT_EQ(str(empty), "pq");
    EXPECT_EQ(str(older), "oldyz");
    EXPECT_EQ(liveTemporaries(), 0);
}

// A join that would be too long, or would need a temporary when none is
// free, fails as the join does, before anything changes; growing the newest
// block in a full space reclaims the released ones below it first.
TEST_F(TextTest, AppendingFailsAsTheJoinWouldAndReclaimsToGrow) {
    Text a;
    assignText(a, std::string_view(std::string(32760, 'a')));
    EXPECT_EQ(exitStatusOf([&] { appendText(a, "12345678"); }), kIllegalFunctionCall);
    EXPECT_EQ(a.length(), 32760);
    std::vector<TempText> live;
    live.reserve(kMaxTemporaries);
    for (int i = 0; i < kMaxTemporaries; ++i) live.push_back(midText("ABC", 1, 1));
    EXPECT_EQ(exitStatusOf([&] { appendText(a, "x"); }), kStringFormulaTooComplex);
    live.clear();

    Text gap;
    Text last;
    assignText(gap, std::string_view(std::string(20000, 'g')));
    assignText(last, "L");
    assignText(gap, "");  // released below the newest block
    while (stringSpaceFreeBytes() > 20000 + 64) appendText(last, "LLLLLLLLLLLLLLLL");
    const std::size_t length = last.length();
    appendText(last, std::string_view(std::string(100, 'M')));  // fits only after the reclaim
    EXPECT_EQ(last.length(), length + 100);
    EXPECT_EQ(str(last).substr(length - 2), "LL" + std::string(100, 'M'));
    EXPECT_EQ(str(a), std::string(32760, 'a'));
}

TEST_F(TextTest, ConcatenationUpTo32767BytesSucceedsAndOneMoreIsIllegal) {
    const std::string half(16384, 'a');
    const std::string rest(16383, 'b');
    TempText full = concatText(concatText(std::string_view(half), ""), std::string_view(rest));
    EXPECT_EQ(full.length(), 32767);
    EXPECT_EQ(str(full).substr(16380, 8), "aaaabbbb");
    EXPECT_EQ(exitStatusOf([&] { (void)concatText(std::move(full), "x"); }), kIllegalFunctionCall);
}

TEST_F(TextTest, TheTwentyFirstTemporaryIsTooComplex) {
    std::vector<TempText> live;
    live.reserve(kMaxTemporaries);
    for (int i = 0; i < kMaxTemporaries; ++i) live.push_back(midText("ABC", 1, 1));
    EXPECT_EQ(liveTemporaries(), kMaxTemporaries);
    EXPECT_EQ(exitStatusOf([] { (void)rightText("ABC", 1); }), kStringFormulaTooComplex);
    live.pop_back();
    EXPECT_EQ(str(rightText("ABC", 1)), "C");
}

TEST_F(TextTest, OperationsConsumeTheirTemporaries) {
    Text v;
    assignText(v, concatText(midText("ABCDEF", 2, 3), rightText("XYZ", 2)));
    (void)findText(midText("A-B", 1, 3), rightText("--", 1));
    (void)compareText(midText("A", 1, 1), concatText("x", "y"));
    EXPECT_EQ(str(v), "BCDYZ");
    EXPECT_EQ(liveTemporaries(), 0);
}

TEST_F(TextTest, ReclaimMovesLiveTextsTogetherBeforeGivingUp) {
    // Fill the space with 1000-byte texts, free every other one, then ask
    // for more than any single gap holds.
    std::vector<Text> texts(80);
    std::size_t filled = 0;
    for (; filled < texts.size() && stringSpaceFreeBytes() > 2000; ++filled) {
        assignText(texts[filled], std::string_view(std::string(1000, static_cast<char>('A' + filled % 26))));
    }
    for (std::size_t i = 0; i < filled; i += 2) assignText(texts[i], "");
    Text big;
    assignText(big, std::string_view(std::string(20000, 'z')));
    EXPECT_EQ(big.length(), 20000);
    for (std::size_t i = 1; i < filled; i += 2) {
        EXPECT_EQ(str(texts[i]), std::string(1000, static_cast<char>('A' + i % 26))) << i;
    }
    // Now nothing is left to reclaim.
    EXPECT_EQ(exitStatusOf([] {
                  Text more;
                  assignText(more, std::string_view(std::string(30000, 'y')));
              }),
              kOutOfStringSpace);
}

TEST_F(TextTest, ReclaimFindsATextThatNoLongerBelongsToItsVariable) {
    Text a;
    Text b;
    assignText(a, std::string_view(std::string(32000, 'a')));
    assignText(b, std::string_view(std::string(100, 'b')));
    assignText(a, "");  // a gap, so that the next big text needs a reclaim
    // Swap the two descriptors behind the run time's back.
    Text c;
    assignText(c, std::string_view(std::string(50, 'c')));
    unsigned char bytesB[sizeof(Text)];
    unsigned char bytesC[sizeof(Text)];
    std::memcpy(bytesB, static_cast<void*>(&b), sizeof(Text));
    std::memcpy(bytesC, static_cast<void*>(&c), sizeof(Text));
    std::memcpy(static_cast<void*>(&b), bytesC, sizeof(Text));
    std::memcpy(static_cast<void*>(&c), bytesB, sizeof(Text));
    EXPECT_EQ(exitStatusOf([] {
                  Text big;
                  assignText(big, std::string_view(std::string(32000, 'z')));
              }),
              kFatal);
}

}  // namespace
