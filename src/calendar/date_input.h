// Date input: the date text, its dashes, and month, day and year.
#pragma once

#include "calendar/calendar_state.h"

// Sets dateText (the command tail without its trailing blanks, or today's
// date), firstDash, secondDash, month, day and year. Validates
// nothing: a text without two dashes makes the text services raise 5, a part
// too large for a single raises 6.
void readDate(CalendarState& s);
