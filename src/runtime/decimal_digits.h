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
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (int zeros = minimumDigits - count; zeros > 0; --zeros) *out++ = static_cast<Byte>('0');
    while (count > 0) *out++ = static_cast<Byte>(reversed[--count]);
    return out;
}
