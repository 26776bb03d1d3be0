// PE: the linker places this symbol at the image's base address.
#include "os/host.h"

extern "C" char __ImageBase[];  // NOLINT(bugprone-reserved-identifier)

const char* imageStart() { return __ImageBase; }
