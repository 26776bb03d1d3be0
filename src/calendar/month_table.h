// The month table and the leap-year rule.
#pragma once

#include "calendar/calendar_state.h"

// Fills the month's eight fields from the row whose number equals `month`
// exactly; a month that matches no row (0, 13, 2.5) leaves them empty and 0.
void lookUpMonth(CalendarState& s);

// For February only: a Gregorian leap year (the year rounded half to even)
// gets 29 days. Raises 6 when the rounded year leaves the 32-bit range.
void applyLeapYearRule(CalendarState& s);
