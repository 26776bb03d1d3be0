#include "calendar/roman_numeral.h"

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

constexpr Single kCounts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

// Appends the text of the first row whose count equals `count`, if any.
void appendDigit(Text& numeral, std::span<const std::string_view> column, Single count) {
    statementHook();
    for (std::size_t i = 0; i < column.size(); ++i) {
        if (compareNumbers(count, kCounts[i]) != Order::equal) continue;
        statementHook();
        assignText(numeral, concatText(numeral, column[i]));
        return;
    }
}

// The count of one stage: the rest rounded half to even, then divided with
// truncation.
Single stageCount(Single remaining, std::int32_t divisor) {
    return storeSingle(longToNumber(longQuotient(roundToLong(remaining), divisor)));
}

// The rest after a stage, formed in extended precision and rounded once.
Single stageRest(Single remaining, Single count, Single multiplier) {
    return storeSingle(Extended{remaining} - Extended{count} * multiplier);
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
