// The operating-system services that the run time stands on, behind one
// interface: the product links the POSIX implementation, tests a fake.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct SystemVersion {
    int major;
    int minor;
};

struct SystemDate {
    int year;   // four digits
    int month;  // 1 to 12
    int day;    // 1 to 31
};

struct TerminalSize {
    int columns;
    int rows;
};

// What one key read gives back.
enum class KeyRead { key, none, endOfInput };

// The command line as one tail: the bytes after the program name, ended by a
// carriage return, inside an area of this many bytes (so at most 126 bytes).
constexpr std::size_t kCommandLineAreaBytes = 127;
using CommandLineArea = std::array<std::uint8_t, kCommandLineAreaBytes>;

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

class OperatingSystem {
public:
    virtual ~OperatingSystem() = default;

    // The version that the run time checks at start-up.
    virtual SystemVersion version() = 0;

    // The command tail area: the tail's bytes, then a carriage return.
    virtual const CommandLineArea& commandLineArea() = 0;

    // Today's local date.
    virtual SystemDate today() = 0;

    // Whether the descriptor (0 or 1) is a terminal.
    virtual bool isTerminal(int fd) = 0;

    // Writes all `count` bytes to the descriptor. Returns 0 when every byte
    // was written, otherwise the errno that says why not (a short write that
    // makes no further progress counts as ENOSPC).
    virtual int writeAll(int fd, const std::uint8_t* bytes, std::size_t count) = 0;

    // The value of the environment entry whose name is `name` exactly, or
    // nullptr when there is none.
    virtual const char* environmentValue(std::string_view name) = 0;

    // Ends the process with the status. Never returns.
    [[noreturn]] virtual void terminate(int status) = 0;
};

// The layer in use for this run; set once at start-up.
OperatingSystem& operatingSystem();
void useOperatingSystem(OperatingSystem& os);
