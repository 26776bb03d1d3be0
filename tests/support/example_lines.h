// What the program shows for 03-05-2024, as the tests on every kind of
// output expect it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <regex>
#include <string>
#include <vector>

inline const std::string kLine1 = "Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII";
inline const std::string kLine2 = "Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777";
inline const std::string kLine3 = "(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)";
// Redirected, each line ends with a carriage return and a line feed.
inline const std::string kThreeLines = kLine1 + "\r\n" + kLine2 + "\r\n" + kLine3 + "\r\n";

// The report's code address, its two groups of four hex digits captured.
inline const std::string kReportAddress = "address ([0-9A-F]{4}):([0-9A-F]{4})";
// The address moves with every build: masked, reports compare as text.
inline std::string maskAddress(const std::string& s) {
    return std::regex_replace(s, std::regex(kReportAddress), "address XXXX:XXXX");
}
// The masked report for a date text that cannot be split at two dashes,
// and as a redirected run writes it, on a line of its own.
inline const std::string kSplitReport =
    "Illegal function call in line No line number in module FASTIKAL at address XXXX:XXXX";
inline const std::string kSplitFailure = "\r\n" + kSplitReport + "\r\n";

// The same on a 40-column screen: a phrase that does not fit after its
// label starts a new row, and a longer one wraps.
inline const std::vector<std::string> kNarrowRows = {
    "Hodie:",  // the 38-byte phrase does not fit in columns 8 to 40
    "a.d. III Non. Mar., a.u.c. MMDCCLXXVII",
    "Anglicus Lingua:",
    "3rd day before the Nones of Mar., From R",
    "ome's Founding 2777",
    "(Invicem, [Anglicus] Christianus:",
    "March 5th, Anno Domini 2024)",
    "",
};

// --help up to the layer's own lines, which follow: the usage and the
// statuses a user meets.
inline const std::string kUsageLines =
    "Usage: fastikal [MM-DD-YYYY]\r\n"
    "       fastikal --help | --version\r\n"
    "Names the date (month, day, year) the Roman way, with its English gloss and\r\n"
    "the ordinary date, on three lines; with no date, names today's.\r\n"
    "Exit status: 0 when printed; n after run-time error n: 5 for a date without\r\n"
    "two dashes, 6 for a number too large, 13 for a number ending in % or & that\r\n"
    "is no whole number in range, 24 to 72 when the output cannot be written\r\n"
    "(61 disk full, 70 permission denied, 57 any other); 255 on a fatal failure.\r\n";

// The widest line of a text whose lines end in CR LF, in bytes.
inline std::size_t widestLine(const std::string& text) {
    std::size_t widest = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find("\r\n", start), text.size());
        widest = std::max(widest, end - start);
        start = end + 2;
    }
    return widest;
}
