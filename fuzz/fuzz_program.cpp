// Runs the whole program on the fake layer with an arbitrary command tail and
// an arbitrary "NO87=" value, and stops at the first run whose output and
// exit status are not one of the two ways the program may end: the three
// lines with status 0, or one run-time error report with its error's status.
//
// Input: the command tail, then optionally a 0 byte and the NO87 value up to
// the next 0 byte (the entry is absent without the first 0 byte). A tail
// holds no 0 byte, as no argument does; only its first 126 bytes count.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fake_os.h"

namespace {

constexpr std::size_t kWidth = 80;
constexpr std::string_view kLineEnd = "\r\n";

// The message of each numbered error; the numbers not listed are reported
// as "Unprintable error".
struct ErrorMessage {
    int number;
    std::string_view text;
};
constexpr ErrorMessage kMessages[] = {
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {39, "CASE ELSE expected"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

std::string_view messageOf(int number) {
    for (const ErrorMessage& m : kMessages) {
        if (m.number == number) return m.text;
    }
    return "Unprintable error";
}

[[noreturn]] void fail(const char* why, std::string_view output, int status) {
    std::fprintf(stderr, "%s (status %d); output:\n", why, status);
    for (const char c : output) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127 && byte != '\\') {
            std::fputc(byte, stderr);
        } else {
            std::fprintf(stderr, "\\x%02x", byte);
        }
    }
    std::fputc('\n', stderr);
    std::abort();
}

bool consume(std::string_view& rest, std::string_view prefix) {
    if (rest.substr(0, prefix.size()) != prefix) return false;
    rest.remove_prefix(prefix.size());
    return true;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// One printed line: `prefix`, then the phrase, which starts a line of its own
// exactly when it does not fit on the rest of the prefix's line.
bool takeLine(std::string_view& rest, std::string_view prefix, std::string_view& phrase) {
    if (!consume(rest, prefix)) return false;
    const bool moved = consume(rest, kLineEnd);
    const std::size_t end = rest.find(kLineEnd);
    if (end == std::string_view::npos) return false;
    phrase = rest.substr(0, end);
    rest.remove_prefix(end + kLineEnd.size());
    if (phrase.find_first_of("\r\n") != std::string_view::npos) return false;
    return moved == (phrase.size() > kWidth - prefix.size());
}

bool isThreeLines(std::string_view rest) {
    std::string_view latin;
    std::string_view english;
    std::string_view christian;
    return takeLine(rest, "Hodie: ", latin) && latin.find(", a.u.c. ") != std::string_view::npos &&
           takeLine(rest, "Anglicus Lingua: ", english) &&
           english.find(", From Rome's Founding") != std::string_view::npos &&
           takeLine(rest, "(Invicem, [Anglicus] Christianus: ", christian) && christian.ends_with(")") && rest.empty();
}

// A line end, the message, the location where the error has one, a line end.
bool isReportOf(std::string_view rest, int status) {
    if (!consume(rest, kLineEnd)) return false;
    const bool fatal = status == 255;
    if (fatal) {
        if (!consume(rest, "Unprintable error") && !consume(rest, "String space corrupt") &&
            !consume(rest, "Out of stack space")) {
            return false;
        }
    } else if (!consume(rest, messageOf(status))) {
        return false;
    }
    if (consume(rest, " in line No line number in module FASTIKAL at address ")) {
        if (rest.size() < 9 || rest[4] != ':') return false;
        for (const int i : {0, 1, 2, 3, 5, 6, 7, 8}) {
            if (!isHexDigit(rest[static_cast<std::size_t>(i)])) return false;
        }
        rest.remove_prefix(9);
    } else if (!fatal) {
        return false;
    }
    return rest == kLineEnd;
}

// What the program writes first for the entry: the value without its
// leading spaces, then a line end; nothing for an absent or empty value.
std::string no87Line(const FakeOperatingSystem& os) {
    const auto it = os.environment.find("NO87");
    if (it == os.environment.end()) return {};
    const std::string& value = it->second;
    const std::size_t start = value.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    return value.substr(start) + std::string(kLineEnd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');

    FakeOperatingSystem os;
    os.setTail(std::string(input.substr(0, split)));
    if (split != std::string_view::npos) {
        // An environment value is a C string: it ends at the next 0 byte.
        const std::string_view value = input.substr(split + 1);
        os.environment["NO87"] = std::string(value.substr(0, value.find('\0')));
    }

    const int status = runProgramOnFake(os);
    const std::string& output = os.written[kStandardOutput];

    std::string_view rest = output;
    if (!consume(rest, no87Line(os))) fail("the NO87 value is not the first line", output, status);
    if (status == 0) {
        if (!isThreeLines(rest)) fail("status 0 without the three lines", output, status);
    } else if (status > 0 && status <= 255) {
        if (!isReportOf(rest, status)) fail("not the one report of the error that the status names", output, status);
    } else {
        fail("an exit status outside 0 to 255", output, status);
    }
    for (const auto& [fd, bytes] : os.written) {
        if (fd != kStandardOutput && !bytes.empty()) fail("bytes written to another descriptor", bytes, status);
    }
    return 0;
}
