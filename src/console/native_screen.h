// The platform's own console, where standard output is one that is driven
// by calls rather than by sequences.
#pragma once

#include "console/screen_back_end.h"
#include "os/os.h"

// The back end for standard output when `os` says it drives this
// platform's own console and that output is one; nullptr otherwise (a
// terminal that takes sequences, or a layer with no console of its own).
ScreenBackEnd* nativeConsoleScreen(OperatingSystem& os);
