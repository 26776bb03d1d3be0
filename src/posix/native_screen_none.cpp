// Terminals here take sequences: no console of another kind.
#include "console/native_screen.h"

ScreenBackEnd* nativeConsoleScreen(OperatingSystem&) { return nullptr; }

ScreenBackEnd* nativeConsoleLines(OperatingSystem&) { return nullptr; }
