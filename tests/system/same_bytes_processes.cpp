#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "same_bytes_processes.h"

namespace {

// One process of the command with the tail as its argument, its output
// into a pipe that the caller reads.
struct Started {
    pid_t pid;
    int output;
};

// Spawned rather than forked: a copy of this (sanitized) process would cost
// more than the run itself. The command is looked for on PATH.
Started start(const std::vector<char*>& command, const std::string& tail) {
    std::vector<char*> argv = command;
    std::string argument = tail.empty() ? tail : tail.substr(1);  // the layer puts the blank back
    if (!tail.empty()) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) std::exit(3);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char utc[] = "TZ=UTC";
    char* environment[] = {utc, nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "could not start %s\n", argv[0]);
        std::exit(3);
    }
    return {pid, out[0]};
}

// The status as a shell shows it: 128 + the signal's number for a signal.
Result finish(Started s) {
    Result r{-1, {}};
    char buffer[4096];
    for (ssize_t n; (n = ::read(s.output, buffer, sizeof buffer)) > 0;) {
        r.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(s.output);
    int raw = 0;
    if (::waitpid(s.pid, &raw, 0) != s.pid) std::exit(3);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return r;
}

// The tails' runs side by side (under an emulator each one costs
// milliseconds); each writes far less than a pipe holds, so all can finish
// before any is read. A tail without a date gives today's: a batch that
// spans midnight (UTC) is run again, so that each printed date is the one
// day that the runs saw.
}  // namespace

std::vector<Result> runAsProcesses(const std::vector<char*>& command, const std::vector<std::string>& tails) {
    for (;;) {
        const std::time_t day = std::time(nullptr) / 86400;
        std::vector<Started> started;
        started.reserve(tails.size());
        for (const std::string& tail : tails) started.push_back(start(command, tail));
        std::vector<Result> results;
        results.reserve(started.size());
        for (const Started& s : started) results.push_back(finish(s));
        if (std::time(nullptr) / 86400 == day) return results;
    }
}
