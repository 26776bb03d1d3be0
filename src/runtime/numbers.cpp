// Interim numbers: to be replaced by the exact conversions.
#include "runtime/numbers.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/run_time_error.h"

double parseNumberBytes(const std::uint8_t* bytes, std::size_t count) {
    char buffer[300];
    count = count < sizeof buffer - 1 ? count : sizeof buffer - 1;
    std::memcpy(buffer, bytes, count);
    buffer[count] = 0;
    return std::strtod(buffer, nullptr);
}

double parseNumber(TextSource text) {
    RUNTIME_SERVICE_ENTRY;
    const double v = parseNumberBytes(text.bytes(), text.length());
    text.consume();
    return v;
}

Single storeSingle(Extended value) {
    const Single s = static_cast<Single>(value);
    if (!std::isfinite(s)) raiseRunTimeError(errors::kOverflow);
    return s;
}
Single storeSingle(double value) { return storeSingle(static_cast<Extended>(value)); }

std::size_t formatNumberChars(Single value, char* out) {
    return static_cast<std::size_t>(std::snprintf(out, kFormattedNumberBytes, value < 0 ? "%.7G" : " %.7G", double{value}));
}

TempText formatNumber(Single value) {
    char buffer[kFormattedNumberBytes];
    const std::size_t n = formatNumberChars(value, buffer);
    return temporaryText(std::string_view(buffer, n));
}

std::int16_t roundToInteger(Extended value) {
    const Extended r = std::nearbyint(value);
    if (!(r >= -32768.0L && r <= 32767.0L)) raiseRunTimeError(errors::kOverflow);
    return static_cast<std::int16_t>(r);
}

std::int32_t roundToLong(Extended value) {
    const Extended r = std::nearbyint(value);
    if (!(r >= -2147483648.0L && r <= 2147483647.0L)) raiseRunTimeError(errors::kOverflow);
    return static_cast<std::int32_t>(r);
}

Extended integerToNumber(std::int16_t value) { return value; }
Extended longToNumber(std::int32_t value) { return value; }

std::int32_t longQuotient(std::int32_t dividend, std::int32_t divisor) {
    if (divisor == 0) raiseRunTimeError(errors::kDivisionByZero);
    return dividend / divisor;
}

std::int32_t longRemainder(std::int32_t dividend, std::int32_t divisor) {
    if (divisor == 0) raiseRunTimeError(errors::kDivisionByZero);
    return dividend % divisor;
}

Order compareLong(std::int32_t a, std::int32_t b) { return a < b ? Order::less : a > b ? Order::greater : Order::equal; }
Order compareNumbers(Extended a, Extended b) { return a < b ? Order::less : a > b ? Order::greater : Order::equal; }

void FloatEnvironment::establish() { std::fesetround(FE_TONEAREST); }
