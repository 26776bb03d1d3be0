// The seeded tails run as processes of a built program (or an emulator and
// the program), for comparing builds on different C libraries as shipped.
#pragma once

#include <string>
#include <vector>

struct Result {
    int status;
    std::string output;
};

// Each tail as the one argument of `command`, run with standard input
// empty, standard output a pipe and TZ=UTC its whole environment; the
// status as a shell shows it. Where processes cannot be run this way, ends
// the runner with status 2.
std::vector<Result> runAsProcesses(const std::vector<char*>& command, const std::vector<std::string>& tails);
