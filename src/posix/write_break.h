// The one link between the signal half and the write half of the POSIX
// layer: Ctrl-C ends a write that waits.
#pragma once

// From the handler of SIGINT, or where a held-back signal starts the
// ending: a write that waits now gives up, and each write after it waits
// for room only a moment. Async-signal-safe.
void interruptWaitingWrite();
