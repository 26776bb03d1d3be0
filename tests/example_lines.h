// What the program shows for 03-05-2024, as the tests on every kind of
// output expect it.
#pragma once

#include <string>
#include <vector>

inline const std::string kLine1 = "Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII";
inline const std::string kLine2 = "Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777";
inline const std::string kLine3 = "(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)";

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
