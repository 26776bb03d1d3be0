// PE: the linker places this symbol at the image's base address.
#include "runtime/platform.h"

extern "C" char __ImageBase[];  // NOLINT(bugprone-reserved-identifier)

const char* imageStart() { return __ImageBase; }
