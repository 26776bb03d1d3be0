// Mach-O: the linker defines the executable's header at the image's start.
#include <mach-o/ldsyms.h>

#include "os/host.h"

const char* imageStart() { return reinterpret_cast<const char*>(&_mh_execute_header); }
