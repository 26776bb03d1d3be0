/*
 * Passes one state through the steps, each reading what earlier ones set; the leap-year rule must
 * stand between month lookup and day reckoning.
 */
#include "calendar/program.h"

#include "calendar/calendar_state.h"
#include "calendar/date_input.h"
#include "calendar/day_reckoning.h"
#include "calendar/help_and_version.h"
#include "calendar/month_table.h"
#include "calendar/output_lines.h"
#include "console/console.h"

void runProgram(OperatingSystem& os) {
    startUp(os);
    answerHelpOrVersion();
    CalendarState state;
    readDate(state);
    lookUpMonth(state);
    applyLeapYearRule(state);
    reckonDay(state);
    writeOutputLines(state);
}
