#include "calendar/date_input.h"

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "runtime/compiler.h"

FASTIKAL_OUT_OF_LINE void readDate(CalendarState& s) {
    statementHook();
    if (compareText(commandTail(), "") == Order::equal) {
        statementHook();
        assignText(s.dateText, systemDateText());
    } else {
        statementHook();
        assignText(s.dateText, commandTail());
    }
    // Blanks after the date are no part of it: the year is read from the
    // last four bytes, and a shell may leave a blank before a redirection.
    statementHook();
    std::int16_t length = static_cast<std::int16_t>(s.dateText.length());
    while (length > 0 && s.dateText.view()[static_cast<std::size_t>(length) - 1] == ' ') --length;
    if (length < s.dateText.length()) assignText(s.dateText, midText(s.dateText, 1, length));

    statementHook();
    s.firstDash = storeSingle(integerToNumber(findText(s.dateText, "-")));
    statementHook();
    s.secondDash = storeSingle(integerToNumber(findText(roundToInteger(Extended{s.firstDash} + 1), s.dateText, "-")));

    statementHook();
    s.month = storeSingle(parseNumber(midText(s.dateText, 1, roundToInteger(Extended{s.firstDash} - 1))));
    // The day text runs from after the first dash for secondDash - 1 bytes,
    // past the second dash; only its leading number counts.
    statementHook();
    s.day = storeSingle(parseNumber(
        midText(s.dateText, roundToInteger(Extended{s.firstDash} + 1), roundToInteger(Extended{s.secondDash} - 1))));
    // The year is whatever number starts the last four bytes.
    statementHook();
    s.year = storeSingle(parseNumber(rightText(s.dateText, 4)));
}
