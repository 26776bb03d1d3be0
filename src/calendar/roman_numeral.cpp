#include "calendar/roman_numeral.h"

#include <cmath>
#include <span>
#include <string_view>

#include "console/console.h"
#include "runtime/compiler.h"

namespace {

// Row i holds the text for the count i + 1. Thousands stop at three.
constexpr std::string_view kThousands[] = {"M", "MM", "MMM"};
constexpr std::string_view kHundreds[] = {"C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"};
constexpr std::string_view kTens[] = {"X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"};
constexpr std::string_view kUnits[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};

// Appends the text of the first row whose count equals `count`, if any.
// The counts of the rows are the whole numbers 1 to 9, so a count equals
// at most one of them and its row is found without trying each in turn; a
// NaN, which no comparison lets through, still raises as the first would.
void appendDigit(Text& numeral, std::span<const std::string_view> column, Single count) {
    statementHook();
    if (std::isnan(count)) compareNumbers(count, Single{1});
    if (!(count >= 1 && count <= static_cast<Single>(column.size()))) return;
    const auto row = static_cast<std::size_t>(count);
    if (static_cast<Single>(row) != count) return;
    statementHook();
    appendText(numeral, column[row - 1]);
}

// The count of one stage: the rest rounded half to even, then divided with
// truncation.
Single stageCount(Single remaining, std::int32_t divisor) {
    return storeSingle(longToNumber(longQuotient(roundToLong(remaining), divisor)));
}

// The rest after a stage, formed in extended precision and rounded once.
// Both steps are exact, so doubles give the extended result bit for bit.
// The product is a whole number, of the rest's sign and no larger than the
// rest rounded: at most 2^31, or roundToLong would have failed. When it is
// not 0 the rest rounded to at least the divisor, so the rest is at least
// 9.5 and a multiple of 2^-20, and so is the difference, which is no
// larger than 2^31 + 1: 52 bits at most. (A product of 0 leaves the rest
// as it is.) What is left is the one rounding to single, storeSingle's.
Single stageRest(Single remaining, Single count, Single multiplier) {
    return storeSingle(static_cast<double>(remaining) - static_cast<double>(count) * multiplier);
}

}  // namespace

FASTIKAL_OUT_OF_LINE TempText romanNumeral(const Single& value) {
    Single remaining = 0;
    Single thousandsCount = 0;
    Single hundredsCount = 0;
    Single tensCount = 0;
    Text numeral;

    statementHook();
    remaining = value;

    statementHook();
    thousandsCount = stageCount(remaining, 1000);
    appendDigit(numeral, kThousands, thousandsCount);
    statementHook();
    remaining = stageRest(remaining, thousandsCount, 1000);

    statementHook();
    hundredsCount = stageCount(remaining, 100);
    appendDigit(numeral, kHundreds, hundredsCount);
    statementHook();
    remaining = stageRest(remaining, hundredsCount, 100);

    statementHook();
    tensCount = stageCount(remaining, 10);
    appendDigit(numeral, kTens, tensCount);
    statementHook();
    remaining = stageRest(remaining, tensCount, 10);

    // The units compare the unrounded rest: a fraction matches no row.
    appendDigit(numeral, kUnits, remaining);

    statementHook();
    return temporaryText(numeral);
}
