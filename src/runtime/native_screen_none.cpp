// Terminals here take sequences: no console of another kind.
#include "runtime/native_screen.h"

ScreenBackEnd* nativeConsoleScreen(OperatingSystem&) { return nullptr; }
