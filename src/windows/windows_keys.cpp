/*
 * Turns a console key press into the bytes a terminal would send for it, and turns such bytes back
 * into key presses. Both directions search the same table of sequences, so a changed entry changes
 * writing and reading together. Keys outside the table travel as a numeric form that the reader
 * also accepts. Nothing is kept between calls, and results go into the caller's buffers.
 */
#include "windows/windows_keys.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "runtime/decimal_digits.h"
#include "runtime/utf8.h"
#include "runtime/vt_codes.h"

namespace {

struct KeySequence {
    unsigned short virtualKey;
    std::string_view bytes;
};

// What an xterm sends for the keys that carry no character.
constexpr KeySequence kSequences[] = {
    {VK_UP, "\x1b[A"},    {VK_DOWN, "\x1b[B"},  {VK_RIGHT, "\x1b[C"},   {VK_LEFT, "\x1b[D"},    {VK_HOME, "\x1b[H"},
    {VK_END, "\x1b[F"},   {VK_CLEAR, "\x1b[E"}, {VK_INSERT, "\x1b[2~"}, {VK_DELETE, "\x1b[3~"}, {VK_PRIOR, "\x1b[5~"},
    {VK_NEXT, "\x1b[6~"}, {VK_F1, "\x1bOP"},    {VK_F2, "\x1bOQ"},      {VK_F3, "\x1bOR"},      {VK_F4, "\x1bOS"},
    {VK_F5, "\x1b[15~"},  {VK_F6, "\x1b[17~"},  {VK_F7, "\x1b[18~"},    {VK_F8, "\x1b[19~"},    {VK_F9, "\x1b[20~"},
    {VK_F10, "\x1b[21~"}, {VK_F11, "\x1b[23~"}, {VK_F12, "\x1b[24~"},   {VK_ESCAPE, "\x1b"},
};

// The final byte of the sequence for a key that an xterm has none for.
constexpr char kOtherKeyFinal = '_';

// Keys that only change what other keys mean, or switch a lock.
bool isModifier(unsigned short virtualKey) {
    switch (virtualKey) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
            return true;
        default:
            return false;
    }
}

// Writes up to four bytes without checking the room or the value. U+20AC takes the three-byte
// branch and becomes E2 82 AC.
std::size_t utf8Of(char32_t c, std::uint8_t* out) {
    if (c < 0x80) {
        out[0] = static_cast<std::uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
        out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 4;
}

// One UTF-8 character at the start of `bytes`, or 0 with `used` 1 for a
// byte that starts none.
char32_t fromUtf8(const std::uint8_t* bytes, std::size_t count, std::size_t& used) {
    const std::uint8_t b = bytes[0];
    used = 1;
    if (b < 0x80) return b;
    const auto length = static_cast<std::size_t>(utf8Length(b));
    // A character cut off by the end of the input counts as a bad byte, so nothing past `count` is
    // read.
    if (length == 0 || length > count) return 0;
    // The mask keeps the payload bits of the first byte: for length 3 it is 0x0F, for length 2 it
    // is 0x1F.
    char32_t c = b & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        c = c << 6 | (bytes[i] & 0x3F);
    }
    // Set only once every following byte has passed, so a broken sequence costs one byte and
    // decoding resumes right after it.
    used = length;
    return c;
}

}  // namespace

std::size_t keyBytes(KeyPress key, std::uint8_t* out) {
    // A character comes first: Alt's release may carry one composed.
    if (key.character != 0) return utf8Of(key.character, out);
    if (isModifier(key.virtualKey)) return 0;
    for (const KeySequence& s : kSequences) {
        if (s.virtualKey == key.virtualKey) {
            std::memcpy(out, s.bytes.data(), s.bytes.size());
            return s.bytes.size();
        }
    }
    std::size_t n = 0;
    out[n++] = kEscape;
    out[n++] = '[';
    // F13, code 124, becomes ESC [ 124 _. The mask limits the number to three digits, which is as
    // many as firstKeyPress reads back.
    std::uint8_t* end = writeDecimal(out + n, key.virtualKey & 0xFFu);
    *end++ = kOtherKeyFinal;
    return static_cast<std::size_t>(end - out);
}

// Tries the table, then the numeric form, then a single character. `count` must be at least 1,
// because the last step reads the first byte unconditionally.
std::size_t firstKeyPress(const std::uint8_t* bytes, std::size_t count, KeyPress& out) {
    const std::string_view all(reinterpret_cast<const char*>(bytes), count);
    const KeySequence* sequence = nullptr;
    for (const KeySequence& s : kSequences) {
        // The longest that fits: a lone Esc only when no other does.
        if (all.starts_with(s.bytes) && (sequence == nullptr || s.bytes.size() > sequence->bytes.size())) {
            sequence = &s;
        }
    }
    // A lone Esc is left to the end, where it also gets its character; taken here it would hide
    // the numeric form, which starts with the same byte.
    if (sequence != nullptr && sequence->bytes.size() > 1) {
        out = {sequence->virtualKey, 0};
        return sequence->bytes.size();
    }
    if (all.starts_with("\x1b[")) {
        unsigned code = 0;
        std::size_t i = 2;
        while (i < count && i < 5 && all[i] >= '0' && all[i] <= '9')
            code = code * 10 + static_cast<unsigned>(all[i++] - '0');
        // Needs at least one digit and the final byte. Otherwise the Esc comes back alone and the
        // rest is read as ordinary characters.
        if (i > 2 && i < count && all[i] == kOtherKeyFinal && code <= 0xFF) {
            out = {static_cast<unsigned short>(code), 0};
            return i + 1;
        }
    }
    std::size_t used = 1;
    const char32_t c = fromUtf8(bytes, count, used);
    if (c == kEscape) {
        out = {VK_ESCAPE, c};
    } else {
        // A decoded 0 is either a real zero byte or a failure; the first byte tells which.
        out = {0, c != 0 || bytes[0] == 0 ? c : U'\uFFFD'};
    }
    return used;
}

// Ends because each step takes at least one byte. When `room` runs out the remaining bytes are
// dropped, and the caller sees only the count of presses.
std::size_t keyPressesOf(const std::uint8_t* bytes, std::size_t count, KeyPress* out, std::size_t room) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count && n < room;) i += firstKeyPress(bytes + i, count - i, out[n++]);
    return n;
}

bool composesWithAlt(unsigned short virtualKey, unsigned long controlKeys, char32_t character) {
    if (character != 0 || (controlKeys & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) == 0) return false;
    if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) return true;
    // With Num Lock off the keypad's digits are the cursor keys, told from
    // the arrow keys' own by not being "enhanced".
    if ((controlKeys & ENHANCED_KEY) != 0) return false;
    // These are the keypad's digits 0 to 9 in order, from Insert for 0 to Page Up for 9. Delete is
    // left out, being the decimal point.
    switch (virtualKey) {
        case VK_INSERT:
        case VK_END:
        case VK_DOWN:
        case VK_NEXT:
        case VK_LEFT:
        case VK_CLEAR:
        case VK_RIGHT:
        case VK_HOME:
        case VK_UP:
        case VK_PRIOR:
            return true;
        default:
            return false;
    }
}
