// The Roman name of the day: Kalends, Nones, Ides, or so many days before
// the next of them, counted inclusively.
#pragma once

#include "calendar/calendar_state.h"

// Sets latinPhrase and englishPhrase, both or neither: a day that fits no
// row (past the month's end, not a whole number) leaves both empty.
void reckonDay(CalendarState& s);
