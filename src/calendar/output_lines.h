// The three output lines, then the normal end.
#pragma once

#include "calendar/calendar_state.h"

// Completes the English date, the a.u.c. year and both phrases, prints the
// three lines and ends the program. Never returns.
[[noreturn]] void writeOutputLines(CalendarState& s);

// The English ordinal suffix of a day: 1st, 2nd, 3rd, 11th to 13th, 21st and
// so on by the last two digits of its magnitude; "th" for a fraction.
std::string_view ordinalSuffix(Single day);
