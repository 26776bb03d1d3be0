#include "os/os.h"

#include <cstdlib>

namespace {
OperatingSystem* current = nullptr;
}

OperatingSystem& operatingSystem() { return *current; }

void useOperatingSystem(OperatingSystem& os) { current = &os; }

// An exit that came back is a broken layer; nothing sensible can follow.
void OperatingSystem::neverReturns() { std::abort(); }
