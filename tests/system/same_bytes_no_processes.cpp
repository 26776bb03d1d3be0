// Windows has no posix_spawn: the runner compares builds on the fake layer
// there, and asked for processes it says so by its status.
#include <cstdio>
#include <cstdlib>

#include "same_bytes_processes.h"

std::vector<Result> runAsProcesses(const std::vector<char*>&, const std::vector<std::string>&) {
    std::fputs("running the tails as processes is not built for Windows\n", stderr);
    std::exit(2);
}
