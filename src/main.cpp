#include "calendar/program.h"
#include "runtime/platform.h"

int main(int argc, char** argv, char** envp) { runProgram(hostOperatingSystem(argc, argv, envp)); }
