#include <windows.h>

#include <algorithm>
#include <cstring>

#include "windows/windows_os.h"

namespace {

// The longest encoding of one character in any code page.
constexpr int kMostCharacterBytes = 4;

// Some code pages (UTF-8 among them) refuse any flag: there the conversion
// has no best fit to turn off.
DWORD noBestFitIn(UINT codePage) {
    char probe[kMostCharacterBytes];
    const wchar_t a = L'a';
    return ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, &a, 1, probe, sizeof probe, nullptr, nullptr) > 0
               ? WC_NO_BEST_FIT_CHARS
               : 0;
}

}  // namespace

std::size_t toCodePage(unsigned codePage, std::wstring_view text, std::uint8_t* out, std::size_t room) {
    const DWORD flags = noBestFitIn(codePage);
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size() && n < room;) {
        // A surrogate pair is one character.
        const std::size_t units =
            i + 1 < text.size() && IS_HIGH_SURROGATE(text[i]) && IS_LOW_SURROGATE(text[i + 1]) ? 2 : 1;
        char bytes[kMostCharacterBytes];
        int count = ::WideCharToMultiByte(
            codePage, flags, text.data() + i, static_cast<int>(units), bytes, sizeof bytes, nullptr, nullptr);
        if (count <= 0) {  // no such code page, or no such character in it
            bytes[0] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
            count = 1;
        }
        const std::size_t kept = std::min(static_cast<std::size_t>(count), room - n);
        std::memcpy(out + n, bytes, kept);
        n += kept;
        i += units;
    }
    return n;
}

std::size_t fromCodePage(unsigned codePage, const std::uint8_t* bytes, std::size_t count, wchar_t* out,
                         std::size_t room) {
    const int n = ::MultiByteToWideChar(
        codePage, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(count), out, static_cast<int>(room));
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}
