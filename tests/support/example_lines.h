// What the program shows for 03-05-2024, as the tests on every kind of
// output expect it.
#pragma once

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
