// Key presses as the bytes the run time reads, and those bytes back as key
// presses.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "windows/windows_keys.h"

namespace {

// Every key press that DOS would have put in the keyboard buffer is a key,
// those without a character as a VT terminal sends them (or, where an xterm
// has no sequence, as ESC [ the key's code _); the keys that only shift or
// lock are none. A character is UTF-8, whatever the console's code page,
// so that its length is known from its first byte.
TEST(WindowsLayer, EveryKeyPressButShiftsAndLocksIsAKey) {
    const struct {
        KeyPress key;
        std::string_view bytes;
    } cases[] = {
        {{VK_UP, 0}, "\x1b[A"},
        {{VK_LEFT, 0}, "\x1b[D"},
        {{VK_HOME, 0}, "\x1b[H"},
        {{VK_INSERT, 0}, "\x1b[2~"},
        {{VK_F1, 0}, "\x1bOP"},
        {{VK_F5, 0}, "\x1b[15~"},
        {{VK_F12, 0}, "\x1b[24~"},
        {{VK_F13, 0}, "\x1b[124_"},
        {{VK_F24, 0}, "\x1b[135_"},
        {{VK_APPS, 0}, "\x1b[93_"},  // Menu
        {{VK_VOLUME_UP, 0}, "\x1b[175_"},
        {{VK_MEDIA_PLAY_PAUSE, 0}, "\x1b[179_"},
        {{VK_ESCAPE, 0}, "\x1b"},  // as wine gives it, with no character
        {{VK_ESCAPE, L'\x1b'}, "\x1b"},
        {{'S', L'\x13'}, "\x13"},  // Ctrl-S
        {{'A', L'a'}, "a"},
        {{'E', L'\u00E9'}, "\xC3\xA9"},
        {{'L', L'\u0142'}, "\xC5\x82"},
        {{'A', L'\u30A2'}, "\xE3\x82\xA2"},
        {{0, U'\U0001F600'}, "\xF0\x9F\x98\x80"},  // from a surrogate pair
        {{VK_SHIFT, 0}, ""},
        {{VK_LCONTROL, 0}, ""},
        {{VK_MENU, 0}, ""},
        {{VK_CAPITAL, 0}, ""},
        {{VK_NUMLOCK, 0}, ""},
        {{VK_SCROLL, 0}, ""},
        {{VK_LWIN, 0}, ""},
    };
    for (const auto& c : cases) {
        std::uint8_t bytes[kMostKeyBytes];
        const std::size_t n = keyBytes(c.key, bytes);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), n), c.bytes)
            << c.key.virtualKey << " " << static_cast<unsigned>(c.key.character);
    }
}

// The keypad's digits with Alt held compose a character by its code, which
// comes with Alt's release: they are no keys of their own. With Alt the
// arrow keys (enhanced) and the digits of the main keyboard are.
TEST(WindowsLayer, KeypadDigitsWithAltComposeACharacter) {
    const struct {
        unsigned short virtualKey;
        unsigned long controlKeys;
        char32_t character;
        bool composes;
    } cases[] = {
        {VK_NUMPAD0, LEFT_ALT_PRESSED, 0, true},
        {VK_NUMPAD9, RIGHT_ALT_PRESSED | NUMLOCK_ON, 0, true},
        {VK_INSERT, LEFT_ALT_PRESSED, 0, true},  // the keypad's 0 with Num Lock off
        {VK_UP, LEFT_ALT_PRESSED, 0, true},
        {VK_UP, LEFT_ALT_PRESSED | ENHANCED_KEY, 0, false},  // the arrow key itself
        {VK_NUMPAD5, 0, L'5', false},                        // without Alt: the digit
        {VK_NUMPAD5, 0, 0, false},
        {'5', LEFT_ALT_PRESSED, 0, false},
        {VK_F13, LEFT_ALT_PRESSED, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(composesWithAlt(c.virtualKey, c.controlKeys, c.character), c.composes)
            << c.virtualKey << " with " << c.controlKeys;
    }
}

// Keys that the console did not deliver (there is no press of its own to
// give back) are made from their bytes: the same key presses again, in order.
TEST(WindowsLayer, KeysGivenBackAreTheKeyPressesTheyCameFrom) {
    const std::vector<KeyPress> cases[] = {
        {{0, L'x'}, {VK_UP, 0}, {0, L'\u00E9'}, {VK_F5, 0}, {0, L'y'}},
        {{0, L'\u00E9'}, {0, L'\u3042'}, {VK_INSERT, 0}, {VK_ESCAPE, L'\x1b'}, {0, L'z'}},
        {{0, L'\u3042'}, {VK_F1, 0}, {0, L'a'}, {0, U'\U0001F600'}, {VK_APPS, 0}, {VK_F24, 0}, {0, L'1'}},
    };
    for (const auto& keys : cases) {
        std::vector<std::uint8_t> bytes;
        for (const KeyPress& k : keys) {
            std::uint8_t some[kMostKeyBytes];
            const std::size_t n =
                keyBytes({k.virtualKey != 0 ? k.virtualKey : static_cast<unsigned short>('K'), k.character}, some);
            bytes.insert(bytes.end(), some, some + n);
        }
        KeyPress back[16];
        const std::size_t n = keyPressesOf(bytes.data(), bytes.size(), back, std::size(back));
        ASSERT_EQ(n, keys.size()) << static_cast<unsigned>(keys[0].character);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(back[i].virtualKey, keys[i].virtualKey) << " key " << i;
            EXPECT_EQ(back[i].character, keys[i].character) << " key " << i;
        }
    }
    // A byte that starts no character comes back as U+FFFD, one for each.
    const std::uint8_t broken[] = {0x82, 'a', 0xE3, 0x82};
    KeyPress back[8];
    ASSERT_EQ(keyPressesOf(broken, sizeof broken, back, std::size(back)), 4U);
    EXPECT_EQ(back[0].character, U'\uFFFD');
    EXPECT_EQ(back[1].character, U'a');
    EXPECT_EQ(back[3].character, U'\uFFFD');
}

}  // namespace
