/*
 * Runs the whole program in memory with one date argument and checks for exit status 0 and the
 * exact bytes on standard output.
 */
#include <gtest/gtest.h>

#include "fake_os.h"

TEST(WholeProgram, PrintsTheThreeLinesOfTheOverview) {
    FakeOperatingSystem os;
    os.setArguments({"03-05-2024"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    EXPECT_EQ(os.written[kStandardOutput],
              "Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII\r\n"
              "Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777\r\n"
              "(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)\r\n");
}
