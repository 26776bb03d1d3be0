// What the tests of the POSIX layer share: a child process of its own for
// a test that changes the process for good (its signal handling, its
// standard descriptors), and a handler that counts the signals it gets.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "posix/posix_os.h"

struct ChildEnd {
    bool ended = false;
    int status = -1;  // the exit status, or -1 when a signal ended it
    int signal = 0;
};

// Runs `body` in a child on a layer of its own; the child exits with the
// body's result. The child is killed once a generous patience runs out,
// so that a test that would wait for ever fails instead.
inline ChildEnd inChild(const std::function<int(PosixOperatingSystem&)>& body) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPatience = std::chrono::seconds(20);
    const pid_t pid = ::fork();
    if (pid == 0) {
        PosixOperatingSystem os(0, nullptr, environ);
        os.terminate(body(os));
    }
    ChildEnd end;
    if (pid < 0) return end;
    const auto deadline = Clock::now() + kPatience;
    int raw = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &raw, WNOHANG);
        if (done == pid) break;
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    end.ended = true;
    end.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    end.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return end;
}

inline std::atomic<int> handled{0};
inline void countIt(const SignalEvent&) { handled.fetch_add(1); }
