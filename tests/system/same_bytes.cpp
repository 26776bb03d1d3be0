// Runs the whole program in-process on the fake layer over a seeded table of
// generated command tails, most of them malformed, and prints each tail with
// the bytes and the status that it gave. Two builds of the program (one per
// processor) must print the same thing: the output is compared whole.
//
// The only build-dependent bytes, the code address in a report, are masked.
//
// Given a command after "--", each tail is instead the one argument of that
// command run as a process (a built program, or an emulator and the
// program), with standard input empty, standard output a pipe and TZ=UTC
// its whole environment: so two builds on different C libraries are
// compared as shipped, their operating-system layer and C library included.
//
// Usage: fastikal_same_bytes [count] [-- program [its first arguments]]
// (count 10000 by default)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fake_os.h"
#include "same_bytes_processes.h"

namespace {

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

std::string generatedTail(Generator& g) {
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

void printEscaped(std::string_view bytes) {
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
std::string maskedAddress(std::string output) {
    constexpr std::string_view kAt = " at address ";
    for (std::size_t at = output.find(kAt); at != std::string::npos; at = output.find(kAt, at + 1)) {
        const std::size_t digits = at + kAt.size();
        if (digits + 9 <= output.size() && output[digits + 4] == ':') output.replace(digits, 9, "XXXX:XXXX");
    }
    return output;
}

Result runOnFake(const std::string& tail) {
    FakeOperatingSystem os;
    os.setTail(tail);
    const int status = runProgramOnFake(os);
    return {status, os.written[kStandardOutput]};
}

}  // namespace

int main(int argc, char** argv) {
    long count = 10000;
    std::vector<char*> command;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--") {
            command.assign(argv + i + 1, argv + argc);
            break;
        }
        count = std::strtol(argv[i], nullptr, 10);
    }
    if (command.empty() && argc > 1 && std::string_view(argv[argc - 1]) == "--") return 2;
    Generator g(20241222);
    constexpr long kBatch = 16;
    for (long first = 0; first < count; first += kBatch) {
        std::vector<std::string> tails;
        for (long i = first; i < std::min(count, first + kBatch); ++i) tails.push_back(generatedTail(g));
        std::vector<Result> results;
        if (command.empty()) {
            for (const std::string& tail : tails) results.push_back(runOnFake(tail));
        } else {
            results = runAsProcesses(command, tails);
        }
        for (std::size_t k = 0; k < tails.size(); ++k) {
            std::printf("%ld [", first + static_cast<long>(k));
            printEscaped(tails[k]);
            std::printf("] %d ", results[k].status);
            printEscaped(maskedAddress(results[k].output));
            std::putchar('\n');
        }
    }
    return 0;
}
