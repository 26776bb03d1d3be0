#include "calendar/program.h"
#include "runtime/posix_os.h"

int main(int argc, char** argv, char** envp) {
    // Lives as long as the process: runProgram never returns.
    PosixOperatingSystem os(argc, argv, envp);
    runProgram(os);
}
