// Helpers shared by the tests that run services on the fake layer.
#pragma once

#include <functional>

#include "console/console.h"
#include "fake_os.h"
#include "os/host.h"

// A fake layer with the run time started on it, for each test.
struct RunTimeOnFake {
    FakeOperatingSystem os;
    RunTimeOnFake() { startUp(os); }
};

// The exit status with which `action` ends the program, or -1 when it
// returns normally. A run-time error n ends with status n.
inline int exitStatusOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const FakeExit& e) {
        return e.status;
    }
    return -1;
}
