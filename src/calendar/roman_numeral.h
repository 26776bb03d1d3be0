// Roman numerals, one decimal position at a time.
#pragma once

#include "runtime/numbers.h"
#include "runtime/text.h"

// The numeral of `value`, complete for the whole numbers 1 to 3999; other
// values give what the same steps make of them (a fraction loses its units,
// 4000 and up lose their thousands, 0 and negatives give the empty text).
// Reads `value` once and never writes it. Raises 6 when the value rounded
// half to even leaves the 32-bit range.
TempText romanNumeral(const Single& value);
