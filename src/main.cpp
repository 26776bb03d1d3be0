#include "calendar/program.h"
#include "runtime/posix_os.h"

int main(int argc, char** argv, char** envp) {
    static PosixOperatingSystem os(argc, argv, envp);
    runProgram(os);
}
