// What the parts of the Windows layer share: the handles behind its
// descriptors, whether a standard handle is a console, the code page that
// the console reads and writes, and the event that a break sets.
#pragma once

#include <windows.h>

namespace windows_layer {

HANDLE handleOf(int fd);
bool isConsole(HANDLE h);
// Asked once per standard handle, since it cannot change during the run
// and every write would ask again.
bool standardIsConsole(int fd);
UINT consoleCodePage();
// Set with every break, so that a wait for a key ends with it as a read
// interrupted by SIGINT does on POSIX; nullptr until Ctrl-C is caught.
HANDLE breakEvent();

}  // namespace windows_layer
