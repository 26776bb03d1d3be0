// The one writer of a whole number's decimal digits, for the numbers the
// run time prints, the screen's cursor moves and today's date. It takes no
// lock and no memory of its own, so a signal handler may call it too.
// (Not std::to_chars: libc++ keeps its integer helpers in its library,
// which the static musl build does not link.)
#pragma once

#include <cstdint>

// The digits of n from `out` on, at least `minimumDigits` of them (zeros
// first); returns their end. Room for 20 digits, or minimumDigits, is the
// caller's.
template <typename Byte>
constexpr Byte* writeDecimal(Byte* out, std::uint64_t n, int minimumDigits = 1) noexcept {
    // Two digits a division: a year is two steps, not four.
    constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char reversed[20];
    int count = 0;
    while (n >= 100) {
        const auto pair = static_cast<unsigned>(n % 100) * 2;
        n /= 100;
        reversed[count++] = kPairs[pair + 1];
        reversed[count++] = kPairs[pair];
    }
    if (n >= 10) {
        reversed[count++] = kPairs[n * 2 + 1];
        reversed[count++] = kPairs[n * 2];
    } else {
        reversed[count++] = static_cast<char>('0' + n);
    }
    for (int zeros = minimumDigits - count; zeros > 0; --zeros) *out++ = static_cast<Byte>('0');
    while (count > 0) *out++ = static_cast<Byte>(reversed[--count]);
    return out;
}
