// The one link between the signal half and the write half of the POSIX
// layer: Ctrl-C ends a write that waits.
#pragma once

// From the handler of SIGINT: a write that waits now gives up.
// Async-signal-safe.
void interruptWaitingWrite();
