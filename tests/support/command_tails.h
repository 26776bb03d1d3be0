// The seeded table of generated command tails that two builds of the
// program must answer alike, and how each answer is printed: the tail, the
// status and the bytes, escaped, with the build-dependent code address in
// a report masked. Shared by the in-process and the process runners.
#pragma once

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

namespace command_tails {

// SplitMix64: the same sequence from the same seed on every platform, which
// the standard library's distributions do not promise.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // 0 to n - 1.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool oneIn(int n) { return below(n) == 0; }

private:
    std::uint64_t state_;
};

// Pieces that the date reader and the number reader treat specially.
constexpr std::string_view kNumberPieces[] = {
    "0",           "1",          "2",       "3",        "5",       "7",        "12",          "13",
    "15",          "28",         "29",      "30",       "31",      "32",       "1999",        "2000",
    "2023",        "2024",       "2100",    "3246",     "9999",    "16777217", ".5",          "2.5",
    "1.5",         "1E3",        "1D3",     "12E",      "1E39",    "1E38",     "3.4E38",      "1E309",
    "1E-400",      "1E-45",      "&H1F",    "&HFFFF",   "&HFFFF&", "&o17",     "&17",         "12%",
    "40000%",      "1.5%",       "70000&",  "%",        "&",       "#",        "!",           "1 000",
    " - 12",       "+5",         "-0",      ".",        "1.2.3",   "00000001", "1.00000001",  "12345678901234567890",
    "-2147483648", "2147483648", "32767.5", "-32768.5", "0.1",     "1E-7",     "999999.9375",
};
constexpr std::string_view kSeparators[] = {"-", "-", "-", "--", "/", " ", "", "-+", "- "};
constexpr char kAlphabet[] = "0123456789--..EeDd&HhOo%!#+ \t\nabcXYZ/\x01\x1B\x7F\x80\xB0\xFF";

inline std::string generatedTail(Generator& g) {
    std::string tail;
    switch (g.below(4)) {
        case 0: {  // a date-like shape from the pieces
            const int parts = 1 + g.below(4);
            if (g.oneIn(3)) tail += std::string(static_cast<std::size_t>(g.below(4)), ' ');
            for (int i = 0; i < parts; ++i) {
                if (i > 0) tail += kSeparators[g.below(std::size(kSeparators))];
                tail += kNumberPieces[g.below(std::size(kNumberPieces))];
            }
            if (g.oneIn(4)) tail += ' ';
            break;
        }
        case 1: {  // a real date, month-day-year
            const int month = 1 + g.below(13);
            const int day = g.below(33);
            const int year = g.below(4) == 0 ? g.below(100000) : 1900 + g.below(250);
            tail = std::to_string(month) + "-" + std::to_string(day) + "-" + std::to_string(year);
            break;
        }
        case 2: {  // bytes from an alphabet weighted towards the readers' characters
            const int length = g.below(40);
            for (int i = 0; i < length; ++i) tail += kAlphabet[g.below(sizeof kAlphabet - 1)];
            break;
        }
        default: {  // long tails, cut at the command line's limit
            const int length = 100 + g.below(60);
            while (static_cast<int>(tail.size()) < length) tail += kNumberPieces[g.below(std::size(kNumberPieces))];
            break;
        }
    }
    // As the POSIX layer builds it: a blank before the arguments.
    return tail.empty() ? tail : " " + tail;
}

inline void printEscaped(std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 32 && b < 127 && b != '\\') {
            std::putchar(b);
        } else {
            std::printf("\\x%02X", b);
        }
    }
}

// The report's code address depends on the build, not on the result.
inline std::string maskedAddress(std::string output) {
    constexpr std::string_view kAt = " at address ";
    for (std::size_t at = output.find(kAt); at != std::string::npos; at = output.find(kAt, at + 1)) {
        const std::size_t digits = at + kAt.size();
        if (digits + 9 <= output.size() && output[digits + 4] == ':') output.replace(digits, 9, "XXXX:XXXX");
    }
    return output;
}

// The seed of the table.
constexpr std::uint64_t kSeed = 20241222;

// One line of the comparison: "index [tail] status bytes".
inline void printAnswer(long index, const std::string& tail, int status, const std::string& output) {
    std::printf("%ld [", index);
    printEscaped(tail);
    std::printf("] %d ", status);
    printEscaped(maskedAddress(output));
    std::putchar('\n');
}

}  // namespace command_tails
