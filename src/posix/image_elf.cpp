// ELF: the GNU and LLVM linkers place this symbol at the start of the image.
#include "os/host.h"

extern "C" char __executable_start[];  // NOLINT(bugprone-reserved-identifier)

const char* imageStart() { return __executable_start; }
