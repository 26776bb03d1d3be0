// --help and --version: the two requests in the spellings a user types, and
// the near misses that stay dates or errors, byte for byte as before the
// requests were answered.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "example_lines.h"
#include "fake_os.h"

namespace {

// The usage and the statuses a user meets, then the fake layer's own line
// (each platform's own lines are checked with its layer).
const std::string kUsage = kUsageLines + std::string(FakeOperatingSystem::kHelpLines[0]) + "\r\n";

// The version is the project's, as the build gives it.
const std::string kVersion = "fastikal " FASTIKAL_PROJECT_VERSION "\r\nNames a calendar date the Roman way.\r\n";

struct Answer {
    std::string output;
    int status;
};

Answer runWith(const std::vector<std::string>& arguments) {
    FakeOperatingSystem os;
    os.setArguments(arguments);
    const int status = runProgramOnFake(os);
    return {maskAddress(os.written[kStandardOutput]), status};
}

TEST(HelpAndVersion, TheWholeTailInAnyCaseAnswersWithStatus0) {
    struct Case {
        std::vector<std::string> arguments;
        const std::string& answer;
    };
    const Case cases[] = {
        {{"--help"}, kUsage},
        {{"--HELP"}, kUsage},
        {{"--hElP"}, kUsage},
        {{"   --help"}, kUsage},   // leading blanks are skipped as for a date
        {{"--help   "}, kUsage},   // trailing blanks are allowed
        {{"--help", ""}, kUsage},  // an empty argument joins as one more blank
        {{"--version"}, kVersion},
        {{"--Version"}, kVersion},
        {{" --VERSION "}, kVersion},
    };
    for (const Case& c : cases) {
        const Answer run = runWith(c.arguments);
        EXPECT_EQ(run.output, c.answer) << c.arguments[0];
        EXPECT_EQ(run.status, 0) << c.arguments[0];
    }
}

TEST(HelpAndVersion, OnATerminalTheLinesEndAsTheScreenEndsThem) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    os.setArguments({"--version"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    EXPECT_EQ(os.screen.row(1), "fastikal " FASTIKAL_PROJECT_VERSION);
    EXPECT_EQ(os.screen.row(2), "Names a calendar date the Roman way.");
    EXPECT_EQ(os.screen.row(3), "");
    EXPECT_EQ(os.screen.cursor().row, 3);
    EXPECT_EQ(os.screen.cursor().column, 1);
}

TEST(HelpAndVersion, EveryUsageLineFitsTheScreenWithoutWrapping) {
    FakeOperatingSystem os;
    os.useTerminal(80, 25, 1, 1);
    os.setArguments({"--help"});
    EXPECT_EQ(runProgramOnFake(os), 0);
    const std::string usage = kUsage;
    int lines = 0;
    for (std::size_t start = 0; start < usage.size(); ++lines) {
        const std::size_t end = usage.find("\r\n", start);
        EXPECT_EQ(os.screen.row(lines + 1), usage.substr(start, end - start)) << "row " << lines + 1;
        start = end + 2;
    }
    EXPECT_EQ(os.screen.cursor().row, lines + 1);
}

// What these tails printed before --help and --version were answered.
const std::string kDashesOnly =
    "Hodie: Non. , a.u.c. DCCLIII\r\n"
    "Anglicus Lingua: The Nones of , From Rome's Founding 753\r\n"
    "(Invicem, [Anglicus] Christianus:  0th, Anno Domini 0)\r\n";

TEST(HelpAndVersion, NearMissesStayDatesOrErrors) {
    struct Case {
        std::vector<std::string> arguments;
        const std::string& output;
        int status;
    };
    const Case cases[] = {
        {{"--"}, kDashesOnly, 0},
        {{"-h"}, kSplitFailure, 5},  // one dash
        {{"-help"}, kSplitFailure, 5},
        {{"--HELPX"}, kDashesOnly, 0},
        {{"--helpversion"}, kDashesOnly, 0},
        {{"--help", "x"}, kDashesOnly, 0},  // not the whole tail
        {{"--help", "--version"}, kDashesOnly, 0},
        {{"--he", "lp"}, kDashesOnly, 0},
        {{"--help-"}, kDashesOnly, 0},
        {{"--help\t"}, kDashesOnly, 0},  // a tab is no blank
        {{"--version=1"}, kDashesOnly, 0},
        {{"--", "help"}, kDashesOnly, 0},
        {{"---help"}, kDashesOnly, 0},
    };
    for (const Case& c : cases) {
        const Answer run = runWith(c.arguments);
        EXPECT_EQ(run.output, c.output) << c.arguments[0];
        EXPECT_EQ(run.status, c.status) << c.arguments[0];
    }
}

}  // namespace
