// What the build chooses by linking one platform's folder, for what no
// layer can give, since it comes before the layer or is the linker's own:
// the layer itself, and where the program's image starts. Everything else
// that differs between platforms is asked of the layer (os.h).
#pragma once

#include "os/os.h"

// The operating-system layer of the platform the program was built for,
// made from what main was given. Called once, at the start.
OperatingSystem& hostOperatingSystem(int argc, char** argv, char** envp);

// The first byte of the program's image as loaded (the object format's own
// symbol), so that a code address can be counted from it.
const char* imageStart();
