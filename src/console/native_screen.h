// The platform's own console, where standard output is one that is driven
// by calls rather than by sequences.
#pragma once

#include "console/screen_back_end.h"
#include "os/os.h"

// The back end for standard output when `os` is the platform's own layer
// and that output is such a console; nullptr otherwise (a terminal that
// takes sequences, or a layer that is not the platform's).
ScreenBackEnd* nativeConsoleScreen(OperatingSystem& os);
