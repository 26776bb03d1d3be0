// The operating-system layer on POSIX.
#pragma once

#include "runtime/os.h"

class PosixOperatingSystem final : public OperatingSystem {
public:
    // Rebuilds the command tail from the arguments after the program name:
    // a blank, the arguments joined by single blanks, a carriage return; a
    // tail longer than 126 bytes is cut there.
    PosixOperatingSystem(int argc, char** argv, char** envp);

    SystemVersion version() override;
    const CommandLineArea& commandLineArea() override;
    SystemDate today() override;
    bool isTerminal(int fd) override;
    int writeAll(int fd, const std::uint8_t* bytes, std::size_t count) override;
    const char* environmentValue(std::string_view name) override;
    [[noreturn]] void terminate(int status) override;

private:
    CommandLineArea commandLine_{};
    char** environment_;
};
