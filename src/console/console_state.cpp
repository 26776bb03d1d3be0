// The console's state, shared by start-up, output, the keyboard requests
// and the ending.
#include "console/console_state.h"

#include <atomic>

#include "console/console.h"

namespace console_internal {

ConsoleState console;
std::atomic<bool> requestsMayWait{false};
OutputBuffer standardOutput;
Screen screen;

}  // namespace console_internal
