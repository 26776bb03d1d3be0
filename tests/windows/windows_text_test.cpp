// The Windows layer's text in the code pages: what a command tail or an
// environment value becomes in a console code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "os/os.h"
#include "windows/windows_os.h"

namespace {

std::string bytesIn(unsigned codePage, std::wstring_view text, std::size_t room) {
    std::string bytes(room, '\0');
    bytes.resize(toCodePage(codePage, text, reinterpret_cast<std::uint8_t*>(bytes.data()), room));
    return bytes;
}

std::string repeated(std::string_view bytes, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) all += bytes;
    return all;
}

// 127 characters of one, two and three bytes: the tail is the first 126
// bytes of their encoding, whole or cut, in every console code page.
TEST(WindowsLayer, TheTailIsWholeInEveryCodePage) {
    const struct {
        unsigned codePage;
        wchar_t character;
        std::string_view encoding;
    } cases[] = {
        {437, L'a', "a"},
        {437, L'\u00E9', "\x82"},  // é
        {437, L'\u20AC', "?"},     // no euro sign here
        {850, L'\u00E9', "\x82"},
        {850, L'\u00DF', "\xE1"},  // ß
        {1252, L'\u00E9', "\xE9"},
        {1252, L'\u20AC', "\x80"},
        {65001, L'a', "a"},
        {65001, L'\u00E9', "\xC3\xA9"},
        {65001, L'\u20AC', "\xE2\x82\xAC"},
        {65001, L'\u3042', "\xE3\x81\x82"},  // あ
    };
    for (const auto& c : cases) {
        const std::wstring tail(kCommandLineAreaBytes, c.character);
        EXPECT_EQ(bytesIn(c.codePage, tail, kCommandLineAreaBytes - 1), repeated(c.encoding, 126).substr(0, 126))
            << c.codePage << " " << static_cast<int>(c.character);
    }
}

TEST(WindowsLayer, ACharacterTheCodePageLacksIsItsDefaultNotALookAlike) {
    const struct {
        unsigned codePage;
        std::wstring_view text;
        std::string_view bytes;
    } cases[] = {
        {437, L"\uFF11\uFF12\uFF0D\uFF12\uFF15", "?????"},  // full-width 12-25
        {1252, L"\uFF11\uFF12\uFF0D\uFF12\uFF15", "?????"},
        {437, L"3\u22125", "3?5"},        // the minus sign
        {850, L"\u2013\u00B2", "?\xFD"},  // an en dash; a superscript two is a character of its own
        {437, L"caf\u00E9 \u00FC \u00DF", "caf\x82 \x81 \xE1"},
        {1252, L"caf\u00E9 \u00FC \u00DF", "caf\xE9 \xFC \xDF"},
        {65001, L"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
        {12345, L"1-\u00E9", "1-?"},                 // no such code page: what is ASCII stays
    };
    for (const auto& c : cases) EXPECT_EQ(bytesIn(c.codePage, c.text, 64), c.bytes) << c.codePage;
}

// The environment in the code page of the command tail, whatever the
// system's ANSI code page: here the OEM code page, as a process without a
// console has no console code page.
TEST(WindowsLayer, TheEnvironmentIsReadInTheCodePageOfTheTail) {
    ::SetEnvironmentVariableW(L"NO87", L"caf\u00E9 \u00FC \u00DF");
    WindowsOperatingSystem os;
    const std::string expected = bytesIn(::GetOEMCP(), L"caf\u00E9 \u00FC \u00DF", 64);
    ASSERT_NE(os.environmentValue("NO87"), nullptr);
    EXPECT_EQ(std::string(os.environmentValue("NO87")), expected);
    EXPECT_EQ(std::string(os.environmentValue("no87")), expected);  // names in any case
    EXPECT_EQ(os.environmentValue("FASTIKAL_NO_SUCH_NAME"), nullptr);
    ::SetEnvironmentVariableW(L"NO87", L"");
    WindowsOperatingSystem emptied;
    ASSERT_NE(emptied.environmentValue("NO87"), nullptr);  // set, but empty
    EXPECT_STREQ(emptied.environmentValue("NO87"), "");
    ::SetEnvironmentVariableW(L"NO87", nullptr);
}

}  // namespace
