// The built program on a real terminal: a tmux pane on a private server.
// Every wait is bounded; the server and the files go when the test ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "example_lines.h"
#include "runtime/errors.h"

namespace {

// The deadline of each eventually() call. A test makes at most two such calls, 40 seconds
// together, so the script's closing "sleep 120" outlasts them and the pane is still there to be
// read.
constexpr auto kPatience = std::chrono::seconds(20);

// Gathers the command's standard output up to its end. The exit status is dropped, and a command
// that cannot be started gives an empty string, so callers see a failure only as missing text.
std::string capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Polls until the condition holds or patience runs out.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The condition is tried before the clock is looked at, so it runs at least once, and again
    // after every 50 ms pause.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// One pane of a tmux server of our own, running a shell script. The script
// can use $DIR for its files and $FASTIKAL for the program.
class Pane {
public:
    Pane(int columns, int rows, const std::string& script) {
        // The process id keeps test programs running side by side apart, the count keeps the panes
        // of one program apart; socket and folder share the result.
        static int count = 0;
        const std::string id = std::to_string(::getpid()) + "-" + std::to_string(++count);
        socket_ = "fastikal-test-" + id;
        dir_ = (::testing::TempDir().empty() ? std::string("/tmp/") : ::testing::TempDir()) + "fastikal-tty-" + id;
        ::mkdir(dir_.c_str(), 0700);
        // The stream is a temporary: it is closed, and the script complete on disk, before the
        // next statement has tmux run it. The final sleep keeps the shell alive, as tmux would
        // close the pane with it and the screen would be lost.
        std::ofstream(dir_ + "/script.sh") << "DIR='" << dir_ << "'\nFASTIKAL='" << FASTIKAL_BINARY << "'\n"
                                           << script << "\nsleep 120\n";
        started_ = std::system((tmux() + " new-session -d -x " + std::to_string(columns) + " -y " +
                                std::to_string(rows) + " -s t 'sh " + dir_ + "/script.sh'")
                                   .c_str()) == 0;
    }
    // Runs after a failed ASSERT too, since that only returns from the test. The server is ended
    // first, so that the script no longer uses the folder being removed.
    ~Pane() {
        std::system((tmux() + " kill-server 2>/dev/null").c_str());
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    bool started() const { return started_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // One string for each row of the pane, top first, without trailing blanks; an empty row is "".
    // Without a pane the result is empty.
    std::vector<std::string> rows() const {
        std::vector<std::string> r;
        std::stringstream s(capture(tmux() + " capture-pane -p -t t 2>/dev/null"));
        for (std::string line; std::getline(s, line);) r.push_back(line);
        return r;
    }
    // Looks within single rows: a text that wraps onto the next row is not found.
    bool shows(const std::string& text) const {
        const std::vector<std::string> all = rows();
        return std::ranges::any_of(all, [&](const std::string& r) { return r.find(text) != std::string::npos; });
    }
    void sendKey(const std::string& key) const { std::system((tmux() + " send-keys -t t " + key).c_str()); }
    // The script has written this file (its last step writes "done").
    bool finished() const { return exists(path("done")); }

private:
    // Each tmux command has to go through here: the socket name keeps it off the user's own
    // server, and the empty configuration keeps the user's settings out.
    std::string tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }
    std::string socket_;
    std::string dir_;
    bool started_ = false;
};

bool haveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// The run ends by writing its status and the terminal settings on both sides.
const std::string kRecordEnd = R"(echo $? > "$DIR/status"; stty -g > "$DIR/after"; touch "$DIR/done")";
const std::string kRecordStart = R"(stty -g > "$DIR/before")"
                                 "\n";

TEST(Terminal, FromTheLastRowTheLinesLandAboveItAndItKeepsItsContent) {
    if (!haveTmux()) GTEST_SKIP() << "no tmux";
    Pane pane(80,
              25,
              kRecordStart + R"(i=1; while [ $i -le 30 ]; do echo line$i; i=$((i+1)); done
printf 'KEEPME\r'
"$FASTIKAL" 03-05-2024; )" +
                  kRecordEnd);
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(eventually([&] { return pane.finished(); }));
    const std::vector<std::string> rows = pane.rows();
    ASSERT_EQ(rows.size(), 25u);
    // Rows 1 to 24 held line7 to line30; four scrolls of the area later:
    EXPECT_EQ(rows[0], "line11");
    // line30 stood on row 24; four scrolls put it on row 20, which is index 19.
    EXPECT_EQ(rows[19], "line30");
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 20, rows.end()),
              (std::vector<std::string>{kLine1, kLine2, kLine3, "", "KEEPME"}));
    EXPECT_EQ(fileText(pane.path("status")), "0\n");
    // Two missing files would compare equal below, so the first must be shown to hold something.
    EXPECT_FALSE(fileText(pane.path("before")).empty());
    EXPECT_EQ(fileText(pane.path("after")), fileText(pane.path("before")));
}

TEST(Terminal, ANarrowPaneShowsTheFitRule) {
    if (!haveTmux()) GTEST_SKIP() << "no tmux";
    Pane pane(40, 12, kRecordStart + R"("$FASTIKAL" 03-05-2024; )" + kRecordEnd);
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(eventually([&] { return pane.finished(); }));
    const std::vector<std::string> rows = pane.rows();
    // Keeps begin() + 8 within the vector when the capture came back short.
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 8), kNarrowRows);
    EXPECT_EQ(fileText(pane.path("status")), "0\n");
    EXPECT_FALSE(fileText(pane.path("before")).empty());
    EXPECT_EQ(fileText(pane.path("after")), fileText(pane.path("before")));
}

TEST(Terminal, AnErrorPromptsAndEndsOnlyAfterAKey) {
    if (!haveTmux()) GTEST_SKIP() << "no tmux";
    // The message is 75 characters up to its address, so 100 columns leave room for both on the
    // one row that shows() needs.
    Pane pane(100, 25, kRecordStart + R"("$FASTIKAL" HELLO; )" + kRecordEnd);
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(eventually([&] { return pane.shows(std::string(kPromptText)); }));
    EXPECT_TRUE(pane.shows("Illegal function call in line No line number in module FASTIKAL at address "));
    // Keys typed during the short pause are dropped, so send one until it counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(pane.finished()) << "ended without a key";
    ASSERT_TRUE(eventually([&] {
        // Each poll sends another key, as an early one may be dropped. finished() is asked first,
        // because a key typed after the program has gone could be echoed onto the screen checked
        // below.
        if (!pane.finished()) pane.sendKey("x");
        return pane.finished();
    }));
    // The exit status is the error's number, 5 for an illegal function call.
    EXPECT_EQ(fileText(pane.path("status")), "5\n");
    EXPECT_FALSE(fileText(pane.path("before")).empty());
    EXPECT_EQ(fileText(pane.path("after")), fileText(pane.path("before")));
    // Not echoed: the prompt's row holds the prompt alone.
    const std::vector<std::string> rows = pane.rows();
    // Compares whole rows, unlike shows(), so an "x" echoed after the prompt would fail here.
    EXPECT_NE(std::ranges::find(rows, kPromptText), rows.end());
}

TEST(Terminal, TerminatedWhileWaitingItPutsTheTerminalBack) {
    if (!haveTmux()) GTEST_SKIP() << "no tmux";
    // The inner shell writes its own process id and then becomes the program through exec, which
    // keeps that id. The outer shell stays behind to record the status.
    Pane pane(
        100, 25, kRecordStart + R"(sh -c 'echo $$ > "$0/pid"; exec "$1" HELLO' "$DIR" "$FASTIKAL"; )" + kRecordEnd);
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(eventually([&] { return pane.shows(std::string(kPromptText)); }));
    // The id was written before the exec, so the file is complete once the prompt shows.
    const pid_t pid = static_cast<pid_t>(std::stol(fileText(pane.path("pid"))));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(eventually([&] { return pane.finished(); }));
    // SIGTERM is 15, so the shell's $? is 143.
    EXPECT_EQ(fileText(pane.path("status")), std::to_string(128 + SIGTERM) + "\n");
    EXPECT_FALSE(fileText(pane.path("before")).empty());
    EXPECT_EQ(fileText(pane.path("after")), fileText(pane.path("before")));
}

}  // namespace
