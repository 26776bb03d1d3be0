// The program's variables: one instance for the whole run, through which
// every step hands its results to the next.
#pragma once

#include "runtime/numbers.h"
#include "runtime/text.h"

// Texts start empty and numbers at 0; the steps rely on that (a month that
// matches no row leaves its fields so).
struct CalendarState {
    Text dateText;
    Single firstDash = 0;
    Single secondDash = 0;
    Single month = 0;
    Single day = 0;
    Single year = 0;
    // The current month (filled from the month table).
    Text latinMonth;
    Text englishMonth;
    Text latinNextMonth;
    Text englishNextMonth;
    Single nonesDay = 0;
    Single idesDay = 0;
    Single monthLength = 0;
    Text monthName;
    Single leapYear = 0;  // -1 true, 0 false; set for February only
    // The day's designation and its gloss.
    Text latinPhrase;
    Text englishPhrase;
    Single daysToNones = 0;
    Single daysToIdes = 0;
    Single daysToKalends = 0;
    Single aucYear = 0;
    Text aucNumeral;
};
