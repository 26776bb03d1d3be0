/*
 * A run starts from a filled command-line area, gathers its writes per descriptor, and ends when
 * the exception from terminate brings the status back.
 */
#include "fake_os.h"

#include <algorithm>

#include "calendar/program.h"

void FakeOperatingSystem::setArguments(const std::vector<std::string>& arguments) {
    std::string tail;
    // The first argument gets a space too: {"12-25"} gives " 12-25".
    for (const std::string& a : arguments) tail += " " + a;
    setTail(tail.substr(0, kCommandLineAreaBytes - 1));
}

void FakeOperatingSystem::setTail(const std::string& tail) {
    area_.fill(0);
    // A longer tail is cut to leave room for the carriage return.
    const std::size_t n = std::min(tail.size(), kCommandLineAreaBytes - 1);
    std::copy_n(tail.begin(), n, area_.begin());
    area_[n] = '\r';
}

int FakeOperatingSystem::writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    ++writeCalls;
    // The count is already at least 1 here, so 0 never matches; a failing call records nothing.
    if (writeCalls == failingWrite) return failingErrno;
    written[fd].append(reinterpret_cast<const char*>(bytes), count);
    return 0;
}

const char* FakeOperatingSystem::environmentValue(std::string_view name) {
    const auto it = environment.find(name);
    // The pointer is good only while the entry stays unchanged.
    return it == environment.end() ? nullptr : it->second.c_str();
}

int runProgramOnFake(FakeOperatingSystem& os) {
    try {
        runProgram(os);
    } catch (const FakeExit& e) {
        return e.status;
    }
}
