#include "windows/windows_keys.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "windows/windows_os.h"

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

}  // namespace

std::size_t keyBytes(KeyPress key, unsigned codePage, std::uint8_t* out) {
    if (isModifier(key.virtualKey)) return 0;
    if (key.character != 0) return toCodePage(codePage, std::wstring_view(&key.character, 1), out, kMostKeyBytes);
    for (const KeySequence& s : kSequences) {
        if (s.virtualKey == key.virtualKey) {
            std::memcpy(out, s.bytes.data(), s.bytes.size());
            return s.bytes.size();
        }
    }
    return 0;
}

std::size_t keyPressesOf(const std::uint8_t* bytes, std::size_t count, unsigned codePage, KeyPress* out,
                         std::size_t room) {
    std::size_t n = 0;
    const std::string_view all(reinterpret_cast<const char*>(bytes), count);
    for (std::size_t i = 0; i < count && n < room;) {
        const KeySequence* sequence = nullptr;
        for (const KeySequence& s : kSequences) {
            // The longest that fits: a lone Esc only when no other does.
            if (all.substr(i).starts_with(s.bytes) &&
                (sequence == nullptr || s.bytes.size() > sequence->bytes.size())) {
                sequence = &s;
            }
        }
        if (sequence != nullptr && sequence->bytes.size() > 1) {
            out[n++] = {sequence->virtualKey, 0};
            i += sequence->bytes.size();
            continue;
        }
        // Text up to the next Esc, converted whole so that a character of
        // several bytes comes back as one.
        std::size_t end = all.find('\x1b', i + 1);
        if (end == std::string_view::npos) end = count;
        wchar_t wide[64];
        const std::size_t piece = std::min<std::size_t>(end - i, std::size(wide));
        const std::size_t units = fromCodePage(codePage, bytes + i, piece, wide, std::size(wide));
        for (std::size_t u = 0; u < units && n < room; ++u) {
            out[n++] = {static_cast<unsigned short>(wide[u] == L'\x1b' ? VK_ESCAPE : 0), wide[u]};
        }
        i += piece;
    }
    return n;
}
