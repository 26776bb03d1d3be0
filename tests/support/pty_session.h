// The built program on a pseudo-terminal of its own, with this process
// playing the terminal on the master side: it keeps a model of the screen,
// answers the program's queries as late as it is told to (or never), types
// keys and sends signals when the test says so, and afterwards reads what
// the program left for the next one: the terminal's modes and its input.
//
// A small "shell" process of ours leads the terminal's session and runs the
// program as a job in a process group of its own, in the foreground or not.
// Every wait is bounded.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/errors.h"  // kPromptText
#include "screen_model.h"

inline constexpr auto kPatience = std::chrono::seconds(20);

// How the terminal behaves.
struct TerminalPlay {
    int columns = 80;
    int rows = 24;
    screen_model::ScreenPosition shellCursor{5, 1};  // where the shell's output left it
    std::string cursorRowText;                       // what the shell left on the cursor's row
    std::optional<int> positionAnswerMs = 0;         // no value: never answers
    std::optional<int> attributesAnswerMs = 0;       // no value: never answers
    // The size the terminal reports, when not its own (0 by 0: a serial
    // line; smaller than the screen: a wrong `stty`).
    std::optional<std::pair<int, int>> reportedSize;  // columns, rows
    bool flowControl = true;                          // Ctrl-S and Ctrl-Q stop and start the output
    std::string typedAhead;                           // in the input before the job starts
    // The answers wait from the start, until holdAnswers(false): a program
    // quick to ask cannot have its answer before the test holds it.
    bool answersHeld = false;
    std::string attributesAnswer = "\x1b[?1;2c";  // as this terminal words it
    // At the first query the window grows (or shrinks) to this many rows,
    // the answer already on its way.
    std::optional<int> resizeToRows;
    int scrolledOffLines = 0;  // older output above the screen: "older line 1", ...
};

enum class JobPlace {
    foreground,             // as a shell runs a command
    background,             // `command &`: its terminal's foreground group is the shell's
    noControllingTerminal,  // the terminal is someone else's, as under `setsid`
};

struct Launch {
    explicit Launch(std::vector<std::string> args, std::optional<std::string> termValue = "xterm",
                    std::vector<std::pair<std::string, std::string>> variables = {})
        : arguments(std::move(args)), term(std::move(termValue)), environment(std::move(variables)) {}
    std::vector<std::string> arguments;
    std::optional<std::string> term = "xterm";  // no value: TERM unset
    std::vector<std::pair<std::string, std::string>> environment;
    JobPlace place = JobPlace::foreground;
    // When the job stops, the shell takes the terminal back and keeps it, so
    // that SIGCONT goes on with the job in the background (`bg`). The stop
    // of a job under strace is not seen by the shell.
    bool shellTakesTerminalOnStop = false;
    bool slowCalls = false;  // under strace, each write and ioctl delayed
    // Words that run the program: it follows them as the next word (for
    // `sh -c SCRIPT`, as $0).
    std::vector<std::string> runner;
    // The job starts with no descriptor to open (RLIMIT_NOFILE 0), as under
    // `prlimit --nofile=0`: only a static program can start so.
    bool noDescriptors = false;
};

struct Ending {
    bool ended = false;
    int status = -1;  // the exit status, or -1 when a signal ended it
    int signal = 0;
    std::string describe() const;
};

// What the run left behind.
struct Aftermath {
    Ending ending;
    std::string modesChanged;  // empty when the terminal's modes are as before
    std::string leftInput;     // what the shell would read next
};

// Whether the harness can slow the program's calls (strace is there).
bool canSlowCalls();

// Whether these bytes hold a terminal's answer, whole or in part.
bool holdsAnswer(std::string_view input);

class PtySession;
// What the run left wrong for the shell that comes next: changed modes, a
// scroll region, foreign sequences, an answer echoed on the screen, input
// other than the keys typed at the prompt. Empty when all is as before.
std::vector<std::string> faultsLeft(const PtySession& session, const Aftermath& after, char promptKey);

class PtySession {
public:
    PtySession(const TerminalPlay& play, const Launch& launch);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Empty when the program was started; otherwise why not.
    const std::string& startFailure() const { return startFailure_; }

    // Plays the terminal until the condition holds; false when patience
    // ran out first.
    bool waitFor(const std::function<bool()>& condition);

    // Takes in what the program wrote and what the shell reported so far.
    void catchUp();

    void type(std::string_view keys);
    // To the job's process group, as the terminal's own keys send them.
    void signal(int number) const;
    // From now on, at the prompt, types this key whenever the previous one
    // has been read, until the program ends.
    void answerPromptWith(char key) { promptKey_ = key; }

    // The shell puts its own modes back, as it does when a job stops.
    void putModesBack() const;

    // While held, answers wait (the program cannot get past its query).
    void holdAnswers(bool held) { answersHeld_ = held; }

    bool ended() const { return ending_.ended; }
    // The program itself runs (the exec is done, under the tracer too).
    bool programStarted() const;
    // The program itself is stopped (job control).
    bool stopped() const;
    // Stopped by a signal other than one the test sent (SIGTTOU, SIGTTIN).
    int stoppedOnItsOwnBy() const { return ownStop_; }
    // A run of the program (the job or one of its children) waits in a
    // write to its standard output, or for it to take bytes: the
    // terminal's output is stopped.
    bool aRunWaitsInAWrite() const;
    // Bytes in the terminal's input queue, not yet read by the program.
    int inputWaiting() const;
    bool answersPending() const { return !answers_.empty(); }
    // The terminal's modes now, against those before the run; empty when equal.
    std::string modesChanged() const;
    const ScreenModel& screen() const { return screen_; }

    // Waits for the end and for the answers still due, then reads what the
    // next program would get.
    Aftermath finish();

private:
    struct Due {
        std::chrono::steady_clock::time_point at;
        std::string bytes;
    };
    void start(const Launch& launch);
    void pump(std::chrono::milliseconds longest);
    void readReports();
    void drainOutput();
    void killJob() const;

    TerminalPlay play_;
    bool slowCalls_;
    ScreenModel screen_;
    std::string startFailure_;
    int master_ = -1;
    int slave_ = -1;  // kept open to read the modes and the input queue
    int reports_ = -1;
    std::string reportBytes_;
    struct termios before_ {};
    pid_t shell_ = -1;
    pid_t job_ = -1;
    Ending ending_;
    bool stoppedReported_ = false;
    int ownStop_ = 0;
    std::vector<Due> answers_;
    std::optional<char> promptKey_;
    bool answersHeld_ = false;
    bool resized_ = false;
    std::chrono::steady_clock::time_point lastKey_{};
};
