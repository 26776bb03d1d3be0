/*
 * Builds the platform's layer from main's arguments and runs the program on it.
 */
#include "calendar/program.h"
#include "os/host.h"

int main(int argc, char** argv, char** envp) { runProgram(hostOperatingSystem(argc, argv, envp)); }
