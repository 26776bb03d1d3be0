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
// The Win32 event object that the control thread sets with every control
// event it records: a wait on the main thread waits for it too, and so
// ends for the control event, as a read interrupted by a signal does on
// POSIX. nullptr until a control event is caught.
HANDLE controlEventWakeUp();
// On the main thread, at each call into the layer that may wait or write:
// delivers the control events recorded meanwhile, unless they are held
// back.
void deliverRecordedEvents();
// What the system calls on its control thread for a console control event:
// it records the event and, for an ending, waits for the main thread to end.
BOOL WINAPI onControlEvent(DWORD event);
// Whether this run holds the console it is attached to, asked once: only
// the run that holds it changes its modes and places its output; another
// run on it writes plain lines at the cursor. Never waits.
bool holdsConsole();
// Before the first line end written as characters to the console: with
// processed output off (as a caller may leave it) a carriage return and a
// line feed would show as glyphs, so the run that holds the console turns
// it on until the end, when the caller's modes are put back.
void keepLineEnds();

}  // namespace windows_layer
