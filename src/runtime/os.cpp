/*
 * Holds the process's one operating-system layer, which useOperatingSystem must set before
 * operatingSystem dereferences it.
 */
#include "runtime/os.h"

namespace {
OperatingSystem* current = nullptr;
}

OperatingSystem& operatingSystem() { return *current; }

void useOperatingSystem(OperatingSystem& os) { current = &os; }
