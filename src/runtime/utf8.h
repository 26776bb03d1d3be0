// The one rule of UTF-8 that readers of keys and the console writer need:
// how long a character is, told by its first byte.
#pragma once

#include <cstdint>

// The bytes of the character that starts with `lead`, itself included: 1
// for ASCII, 2 to 4 for a lead byte, 0 for a byte that starts no
// character (a continuation byte, an overlong lead, or one beyond U+10FFFF).
constexpr int utf8Length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    return lead >= 0xF5 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
}
