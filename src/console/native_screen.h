// The platform's own console, where standard output is one that is driven
// by calls rather than by sequences.
#pragma once

#include "console/screen_back_end.h"
#include "os/os.h"

// The back end for standard output when `os` says it drives this
// platform's own console and that output is one; nullptr otherwise (a
// terminal that takes sequences, or a layer with no console of its own).
ScreenBackEnd* nativeConsoleScreen(OperatingSystem& os);
// Plain lines on that console, from where its cursor stands, for what is
// written before the screen is set up, and for a run that finds it held by
// another; nullptr where `os` has no console of its own on standard output.
ScreenBackEnd* nativeConsoleLines(OperatingSystem& os);
