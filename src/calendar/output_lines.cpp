#include "calendar/output_lines.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "calendar/roman_numeral.h"
#include "console/console.h"
#include "runtime/compiler.h"

namespace {

// The suffix of a whole count that ends in these two digits.
std::string_view suffixOfLastTwo(std::uint32_t lastTwo) {
    if (lastTwo >= 11 && lastTwo <= 13) return "th";
    switch (lastTwo % 10) {
        case 1:
            return "st";
        case 2:
            return "nd";
        case 3:
            return "rd";
        default:
            return "th";
    }
}

}  // namespace

std::string_view ordinalSuffix(Single day) {
    // Below 2^24 a whole day is an exact 32-bit count, which every date's
    // day is; from there on every single is whole, and fmod is exact, so
    // even a day far beyond 32 bits keeps its last two digits.
    const Single magnitude = std::fabs(day);
    if (magnitude < Single{16777216}) {
        const auto whole = static_cast<std::uint32_t>(magnitude);
        return static_cast<Single>(whole) == magnitude ? suffixOfLastTwo(whole % 100) : "th";
    }
    const Extended lastTwo = fmod(Extended{magnitude}, Extended{100});
    if (!(lastTwo >= 0 && lastTwo < 100)) return "th";  // an infinity or a NaN
    return suffixOfLastTwo(static_cast<std::uint32_t>(roundToLong(lastTwo)));
}

FASTIKAL_OUT_OF_LINE void writeOutputLines(CalendarState& s) {
    statementHook();
    appendText(s.monthName, formatNumber(s.day));
    statementHook();
    appendText(s.monthName, ordinalSuffix(s.day));

    statementHook();
    s.aucYear = storeSingle(Extended{s.year} + 753);
    statementHook();
    assignText(s.aucNumeral, romanNumeral(s.aucYear));

    statementHook();
    appendText(s.latinPhrase, ", a.u.c. ");
    appendText(s.latinPhrase, s.aucNumeral);
    statementHook();
    appendText(s.englishPhrase, ", From Rome's Founding");
    appendText(s.englishPhrase, formatNumber(s.aucYear));

    statementHook();
    printText("Hodie: ");
    statementHook();
    printTextLine(s.latinPhrase);

    statementHook();
    printText("Anglicus Lingua: ");
    statementHook();
    printTextLine(s.englishPhrase);

    statementHook();
    printText("(Invicem, [Anglicus] Christianus: ");
    statementHook();
    TempText englishDate = concatText(s.monthName, ", Anno Domini");
    englishDate = concatText(std::move(englishDate), formatNumber(s.year));
    printTextLine(concatText(std::move(englishDate), ")"));

    statementHook();
    endProgram();
}
