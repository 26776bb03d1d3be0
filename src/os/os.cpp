#include "os/os.h"

#include <cstdlib>

namespace {
OperatingSystem* current = nullptr;
}

OperatingSystem& operatingSystem() { return *current; }

void useOperatingSystem(OperatingSystem& os) { current = &os; }

// An exit that came back is a broken layer; nothing sensible can follow.
void OperatingSystem::neverReturns() { std::abort(); }

int OperatingSystem::openPrinter() {
    const char* named = environmentValue("FASTIKAL_PRINTER");
    const bool isNamed = named != nullptr && *named != '\0';
    return openForAppend(isNamed ? named : standardPrinterPath(), isNamed);
}
