// The whole program: start-up, then the steps in order, once.
#pragma once

#include "os/os.h"

// Never returns: the last step ends the program, and so does any error.
[[noreturn]] void runProgram(OperatingSystem& os);
