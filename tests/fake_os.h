// An operating-system layer in memory: fixed date, terminal flags and
// environment, recorded output, a chosen write that fails, and an exit that
// a test can catch.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "runtime/os.h"

// Thrown where the process would end.
struct FakeExit {
    int status;
};

class FakeOperatingSystem : public OperatingSystem {
public:
    FakeOperatingSystem() { setArguments({}); }

    // The command tail as the POSIX layer rebuilds it from arguments.
    void setArguments(const std::vector<std::string>& arguments);
    // The raw command-line area: these bytes, then a carriage return.
    void setTail(const std::string& tail);

    SystemVersion version() override { return systemVersion; }
    const CommandLineArea& commandLineArea() override { return area_; }
    SystemDate today() override { return date; }
    bool isTerminal(int fd) override { return fd == kStandardInput ? inputIsTerminal : outputIsTerminal; }
    int writeAll(int fd, const std::uint8_t* bytes, std::size_t count) override;
    const char* environmentValue(std::string_view name) override;
    [[noreturn]] void terminate(int status) override { throw FakeExit{status}; }

    SystemVersion systemVersion{5, 0};
    SystemDate date{2024, 3, 5};
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    std::map<std::string, std::string, std::less<>> environment;
    std::map<int, std::string> written;  // bytes per descriptor
    int failingWrite = 0;                // the 1-based write call that fails, 0 for none
    int failingErrno = 0;
    int writeCalls = 0;

private:
    CommandLineArea area_{};
};

// Runs the whole program on the fake and gives the exit status.
int runProgramOnFake(FakeOperatingSystem& os);
