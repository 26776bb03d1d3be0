#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kStrace = "strace";
// Between two keys at the prompt: the prompt drops what is typed during its
// short pause, so a key is typed again until one is taken.
constexpr milliseconds kPromptKeyInterval{300};

std::string findInPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

void setCloseOnExec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there without waiting; a pty's read first takes in what the
// kernel still holds on its way, so nothing already sent is missed.
std::string readWaiting(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return bytes;
        }
    }
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        } else {
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
}

std::string describeModes(const struct termios& before, const struct termios& after) {
    std::string d;
    auto flag = [&](const char* name, tcflag_t was, tcflag_t now) {
        if (was != now) {
            char line[96];
            std::snprintf(line, sizeof line, "%s 0%o became 0%o; ", name, was, now);
            d += line;
        }
    };
    flag("c_iflag", before.c_iflag, after.c_iflag);
    flag("c_oflag", before.c_oflag, after.c_oflag);
    flag("c_cflag", before.c_cflag, after.c_cflag);
    flag("c_lflag", before.c_lflag, after.c_lflag);
    if (before.c_line != after.c_line) d += "the line discipline changed; ";
    for (std::size_t i = 0; i < NCCS; ++i) {
        if (before.c_cc[i] != after.c_cc[i]) {
            d += "c_cc[" + std::to_string(i) + "] " + std::to_string(before.c_cc[i]) + " became " +
                 std::to_string(after.c_cc[i]) + "; ";
        }
    }
    if (::cfgetispeed(&before) != ::cfgetispeed(&after) || ::cfgetospeed(&before) != ::cfgetospeed(&after)) {
        d += "the speeds changed; ";
    }
    return d;
}

// The state letter of /proc/PID/stat ('T' stopped, 't' stopped while
// traced), or 0 when there is no such process.
char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

std::string executableOf(pid_t pid) {
    char path[4096];
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The one child of the tracer, which is the program.
pid_t tracedChild(pid_t tracer) {
    std::ifstream in("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
    long pid = 0;
    return in >> pid ? static_cast<pid_t>(pid) : -1;
}

// The command that the job runs: the program, under strace when its calls
// are to be slowed.
std::vector<std::string> commandLine(const Launch& launch) {
    std::vector<std::string> words;
    if (launch.slowCalls) {
        words = {findInPath(kStrace),
                 "-f",
                 "-I4",  // strace itself neither dies nor stops by the job's signals
                 "--seccomp-bpf",
                 "-o",
                 "/dev/null",
                 "-e",
                 "trace=write,ioctl",
                 "-e",
                 "inject=write,ioctl:delay_enter=20000"};
    }
    words.insert(words.end(), launch.runner.begin(), launch.runner.end());
    words.emplace_back(FASTIKAL_BINARY);
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    return words;
}

// Ours, less what the program reads, plus what the launch sets.
std::vector<std::string> environmentFor(const Launch& launch) {
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        const std::string name = v.substr(0, v.find('='));
        const bool replaced = name == "TERM" || name == "NO87" || name == "FASTIKAL_PRINTER" ||
                              std::ranges::any_of(launch.environment, [&](const auto& p) { return p.first == name; });
        if (!replaced) variables.push_back(v);
    }
    if (launch.term) variables.push_back("TERM=" + *launch.term);
    for (const auto& [name, value] : launch.environment)
        variables.push_back(std::string(name).append("=").append(value));
    // A sanitizer's leak check cannot run under a tracer.
    if (launch.slowCalls) variables.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    return variables;
}

struct ShellPlan {
    const char* terminal;
    char* const* argv;
    char* const* envp;
    bool controlling;     // the terminal becomes the session's
    bool foreground;      // and the job its foreground group
    bool takeBackOnStop;  // a stopped job loses the terminal to the shell
    int reports;
    bool noDescriptors;
};

// The job, once the shell has placed it: the terminal as its standard
// descriptors, signals as a fresh process has them, no core files.
[[noreturn]] void runJob(const ShellPlan& plan, int tty, int gate) {
    ::setpgid(0, 0);
    char go = 0;
    while (::read(gate, &go, 1) < 0 && errno == EINTR) {
    }
    for (int fd = 0; fd < 3; ++fd) ::dup2(tty, fd);
    if (tty > 2) ::close(tty);
    ::close(gate);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    const struct rlimit noCore { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &noCore);

    if (plan.noDescriptors) {
        const struct rlimit none { 0, 0 };
        ::setrlimit(RLIMIT_NOFILE, &none);
    }
    ::execve(plan.argv[0], plan.argv, plan.envp);
    ::_exit(127);
}

// The shell: leads a new session on the terminal, starts the job in a
// process group of its own, and reports the job's pid, then each change of
// its state, as wait statuses.
[[noreturn]] void runShell(const ShellPlan& plan) {
    ::setsid();
    const int tty = ::open(plan.terminal, O_RDWR | (plan.controlling ? 0 : O_NOCTTY));
    if (tty < 0 || (plan.controlling && ::ioctl(tty, TIOCSCTTY, 0) != 0)) ::_exit(120);
    int gate[2];
    if (::pipe(gate) != 0) ::_exit(121);
    const pid_t job = ::fork();
    if (job == 0) {
        ::close(gate[1]);
        runJob(plan, tty, gate[0]);
    }
    ::setpgid(job, job);
    ::signal(SIGTTOU, SIG_IGN);  // it sets the foreground group from the background
    if (plan.foreground) ::tcsetpgrp(tty, job);
    ::write(plan.reports, &job, sizeof job);
    ::write(gate[1], "g", 1);
    for (;;) {
        int raw = 0;
        if (::waitpid(job, &raw, WUNTRACED | WCONTINUED) < 0) {
            if (errno == EINTR) continue;
            ::_exit(122);
        }
        if (WIFSTOPPED(raw) && plan.takeBackOnStop) ::tcsetpgrp(tty, ::getpgrp());
        ::write(plan.reports, &raw, sizeof raw);
        if (WIFEXITED(raw) || WIFSIGNALED(raw)) ::_exit(0);
    }
}

}  // namespace

std::string Ending::describe() const {
    if (!ended) return "still running";
    if (signal != 0) return std::string("ended by signal ") + ::strsignal(signal);
    return "exit status " + std::to_string(status);
}

bool canSlowCalls() { return !findInPath(kStrace).empty(); }

bool holdsAnswer(std::string_view input) {
    static const std::regex answer(R"((\x1b?\[)?[0-9]+;[0-9]+R|\x1b?\[\?[0-9;]*c)");
    const std::string s(input);
    return std::regex_search(s, answer);
}

PtySession::PtySession(const TerminalPlay& play, const Launch& launch)
    : play_(play), slowCalls_(launch.slowCalls), screen_(play.columns, play.rows), answersHeld_(play.answersHeld) {
    for (int i = 1; i <= play.scrolledOffLines; ++i) screen_.addScrolledOff("older line " + std::to_string(i));
    screen_.placeCursor(play.shellCursor);
    for (int r = 1; r < play.shellCursor.row; ++r) screen_.fillRow(r, "shell line " + std::to_string(r));
    screen_.fillRow(play.shellCursor.row, play.cursorRowText);
    start(launch);
}

PtySession::~PtySession() {
    if (!ending_.ended) killJob();
    if (shell_ > 0) {
        const auto deadline = Clock::now() + kPatience;
        int raw = 0;
        while (::waitpid(shell_, &raw, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(shell_, SIGKILL);
                ::waitpid(shell_, &raw, 0);
                break;
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    for (int fd : {master_, slave_, reports_}) {
        if (fd >= 0) ::close(fd);
    }
}

void PtySession::start(const Launch& launch) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        startFailure_ = "no pseudo-terminal";
        return;
    }
    setCloseOnExec(master_);
    setNonBlocking(master_);
    const std::string slavePath = ::ptsname(master_);
    const auto [columns, rows] = play_.reportedSize.value_or(std::pair{play_.columns, play_.rows});
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &size);
    slave_ = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0 || ::tcgetattr(slave_, &before_) != 0) {
        startFailure_ = "cannot open " + slavePath;
        return;
    }
    if (!play_.flowControl) {
        before_.c_iflag &= ~static_cast<tcflag_t>(IXON);
        ::tcsetattr(slave_, TCSANOW, &before_);
    }
    if (!play_.typedAhead.empty()) type(play_.typedAhead);

    // Everything the children need is made before they exist.
    std::vector<std::string> words = commandLine(launch);
    std::vector<std::string> variables = environmentFor(launch);
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(variables.size() + 1);
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);

    int reportPipe[2];
    if (::pipe2(reportPipe, O_CLOEXEC) != 0) {
        startFailure_ = "no pipe";
        return;
    }
    const bool controlling = launch.place != JobPlace::noControllingTerminal;
    const bool foreground = launch.place == JobPlace::foreground && controlling;
    const ShellPlan plan{slavePath.c_str(),
                         argv.data(),
                         envp.data(),
                         controlling,
                         foreground,
                         launch.shellTakesTerminalOnStop && foreground,
                         reportPipe[1],
                         launch.noDescriptors};
    shell_ = ::fork();
    if (shell_ < 0) {
        startFailure_ = "cannot fork";
        return;
    }
    if (shell_ == 0) {
        ::close(reportPipe[0]);
        runShell(plan);
    }
    ::close(reportPipe[1]);
    reports_ = reportPipe[0];
    setNonBlocking(reports_);
    // No answer goes out before the test has had its say (it may hold the
    // answers): on a busy machine the program can ask before the shell's
    // report of it is read here.
    answersHeld_ = true;
    if (!waitFor([&] { return job_ > 0 || ending_.ended; }) || job_ <= 0)
        startFailure_ = "the shell did not start the job";
    answersHeld_ = play_.answersHeld;  // a play that holds them goes on holding them
}

void PtySession::readReports() {
    reportBytes_ += readWaiting(reports_);
    std::size_t at = 0;
    if (job_ < 0 && reportBytes_.size() >= sizeof(pid_t)) {
        std::memcpy(&job_, reportBytes_.data(), sizeof(pid_t));
        at = sizeof(pid_t);
    }
    for (; job_ > 0 && reportBytes_.size() - at >= sizeof(int); at += sizeof(int)) {
        int raw = 0;
        std::memcpy(&raw, reportBytes_.data() + at, sizeof raw);
        if (WIFEXITED(raw) || WIFSIGNALED(raw)) {
            ending_.ended = true;
            ending_.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            ending_.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
        } else if (WIFSTOPPED(raw)) {
            stoppedReported_ = true;
            if (WSTOPSIG(raw) == SIGTTOU || WSTOPSIG(raw) == SIGTTIN) {
                ownStop_ = WSTOPSIG(raw);
                killJob();  // it would wait for the shell forever
            }
        } else if (WIFCONTINUED(raw)) {
            stoppedReported_ = false;
        }
    }
    reportBytes_.erase(0, at);
}

void PtySession::killJob() const {
    if (job_ <= 0) return;
    ::kill(-job_, SIGKILL);
    ::kill(-job_, SIGCONT);
}

void PtySession::drainOutput() {
    const std::string bytes = readWaiting(master_);
    if (bytes.empty()) return;
    screen_.feed(bytes);
    for (const TerminalQuery& q : screen_.takeQueries()) {
        const bool position = q.kind == TerminalQuery::cursorPosition;
        const std::optional<int> delay = position ? play_.positionAnswerMs : play_.attributesAnswerMs;
        if (!delay) continue;
        // A terminal answers in the order it was asked.
        auto at = Clock::now() + milliseconds(*delay);
        if (!answers_.empty()) at = std::max(at, answers_.back().at);
        answers_.push_back({at, position ? cursorPositionReport(q.cursor) : play_.attributesAnswer});
    }
    if (play_.resizeToRows && !resized_ && screen_.positionQueries() > 0) {
        resized_ = true;
        screen_.resize(*play_.resizeToRows);
        struct winsize size {};
        size.ws_col = static_cast<unsigned short>(play_.columns);
        size.ws_row = static_cast<unsigned short>(*play_.resizeToRows);
        ::ioctl(master_, TIOCSWINSZ, &size);
    }
}

void PtySession::pump(milliseconds longest) {
    auto wait = longest;
    if (!answers_.empty()) {
        const auto untilDue = std::chrono::duration_cast<milliseconds>(answers_.front().at - Clock::now());
        wait = std::clamp(untilDue, milliseconds(0), longest);
    }
    struct pollfd fds[2] = {{master_, POLLIN, 0}, {reports_, POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(wait.count()));
    drainOutput();
    readReports();
    // Answers due together go in one write, as a terminal sends them.
    std::string due;
    while (!answersHeld_ && !answers_.empty() && answers_.front().at <= Clock::now()) {
        due += answers_.front().bytes;
        answers_.erase(answers_.begin());
    }
    if (!due.empty()) writeAll(master_, due);
    if (promptKey_ && !ending_.ended && answers_.empty() && screen_.shows(kPromptText) && inputWaiting() == 0 &&
        Clock::now() - lastKey_ >= kPromptKeyInterval) {
        type(std::string(1, *promptKey_));
    }
}

bool PtySession::waitFor(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + kPatience;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        pump(milliseconds(10));
    }
    return true;
}

void PtySession::catchUp() {
    drainOutput();
    readReports();
}

void PtySession::type(std::string_view keys) {
    writeAll(master_, keys);
    lastKey_ = Clock::now();
}

void PtySession::signal(int number) const {
    if (job_ <= 0) return;
    // The tracer blocks only the keyboard's signals, the usual endings and
    // the stops; any other would end the tracer, so the program alone gets it.
    const bool tracerHoldsIt = number == SIGINT || number == SIGTERM || number == SIGHUP || number == SIGQUIT ||
                               number == SIGPIPE || number == SIGTSTP || number == SIGCONT || number == SIGSTOP;
    if (slowCalls_ && !tracerHoldsIt) {
        const pid_t program = tracedChild(job_);
        if (program > 0) ::kill(program, number);
        return;
    }
    ::kill(-job_, number);
}

void PtySession::putModesBack() const { ::tcsetattr(slave_, TCSANOW, &before_); }

bool PtySession::stopped() const {
    if (!slowCalls_) return stoppedReported_;
    const char state = processState(tracedChild(job_));
    return state == 'T' || state == 't';
}

bool PtySession::programStarted() const {
    // Under an emulator the process runs the emulator's image.
    static char* const program = ::realpath(FASTIKAL_PROCESS_IMAGE, nullptr);
    const pid_t pid = slowCalls_ ? tracedChild(job_) : job_;
    return ending_.ended || (pid > 0 && program != nullptr && executableOf(pid) == program);
}

bool PtySession::aRunWaitsInAWrite() const {
    static char* const program = ::realpath(FASTIKAL_PROCESS_IMAGE, nullptr);
    if (job_ <= 0 || program == nullptr) return false;
    std::vector<pid_t> pids{job_};
    std::ifstream children("/proc/" + std::to_string(job_) + "/task/" + std::to_string(job_) + "/children");
    for (long pid = 0; children >> pid;) pids.push_back(static_cast<pid_t>(pid));
    for (pid_t pid : pids) {
        if (executableOf(pid) != program) continue;
        // The call it waits in, and its first arguments: a write to
        // descriptor 1, or a wait for descriptor 1 to take bytes (a select
        // of the first two descriptors for writing only; descriptor 0 is
        // never waited on for that).
        std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
        long number = -1;
        std::string first;
        std::string second;
        std::string third;
        if (!(call >> number >> first >> second >> third)) continue;
        if (number == SYS_write && first == "0x1") return true;
        if (number == SYS_pselect6 && first == "0x2" && second == "0x0" && third != "0x0") return true;
    }
    return false;
}

int PtySession::inputWaiting() const {
    int count = 0;
    return ::ioctl(slave_, TIOCINQ, &count) == 0 ? count : 0;
}

std::string PtySession::modesChanged() const {
    struct termios now {};
    if (::tcgetattr(slave_, &now) != 0) return "the modes cannot be read";
    return describeModes(before_, now);
}

Aftermath PtySession::finish() {
    Aftermath a;
    if (!waitFor([&] { return ending_.ended; })) {
        killJob();
        waitFor([&] { return ending_.ended; });
        a.ending = ending_;
        a.ending.ended = false;
    } else {
        a.ending = ending_;
    }
    // A terminal's late answers still arrive after the program has gone.
    waitFor([&] { return answers_.empty(); });
    a.modesChanged = modesChanged();
    // The shell reads next: first as the modes are now (echoing what it
    // takes in), then whatever is still there, line or not.
    a.leftInput = readWaiting(slave_);
    drainOutput();
    struct termios raw = before_;
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(slave_, TCSANOW, &raw);
    a.leftInput += readWaiting(slave_);
    drainOutput();
    return a;
}

std::vector<std::string> faultsLeft(const PtySession& session, const Aftermath& after, char promptKey) {
    std::vector<std::string> faults;
    const ScreenModel& screen = session.screen();
    if (!after.ending.ended) faults.emplace_back("the program did not end within the patience");
    if (!after.modesChanged.empty()) faults.push_back("the terminal's modes changed: " + after.modesChanged);
    if (!screen.regionIsWholeScreen()) faults.emplace_back("a scroll region is left set");
    for (const std::string& f : screen.foreign()) faults.push_back("reached the terminal: " + f);
    if (screen.shows("^[")) faults.emplace_back("an answer was echoed on the screen");
    std::string left = after.leftInput;
    std::erase(left, promptKey);
    if (holdsAnswer(after.leftInput)) {
        faults.push_back("an answer is left for the shell: " + visible(after.leftInput));
    } else if (!left.empty()) {
        faults.push_back("input is left for the shell: " + visible(after.leftInput));
    }
    return faults;
}
