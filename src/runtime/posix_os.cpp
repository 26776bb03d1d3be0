#include "runtime/posix_os.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

PosixOperatingSystem::PosixOperatingSystem(int argc, char** argv, char** envp) : environment_(envp) {
    const std::size_t capacity = commandLine_.size() - 1;  // room for the carriage return
    std::size_t n = 0;
    for (int i = 1; i < argc && n < capacity; ++i) {
        commandLine_[n++] = ' ';
        for (const char* p = argv[i]; *p != '\0' && n < capacity; ++p) {
            commandLine_[n++] = static_cast<std::uint8_t>(*p);
        }
    }
    commandLine_[n] = '\r';
}

SystemVersion PosixOperatingSystem::version() { return {2, 10}; }

const CommandLineArea& PosixOperatingSystem::commandLineArea() { return commandLine_; }

SystemDate PosixOperatingSystem::today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        return {1980, 1, 1};
    }
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

bool PosixOperatingSystem::isTerminal(int fd) { return ::isatty(fd) == 1; }

int PosixOperatingSystem::writeAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

const char* PosixOperatingSystem::environmentValue(std::string_view name) {
    if (environment_ == nullptr) return nullptr;
    for (char** entry = environment_; *entry != nullptr; ++entry) {
        const char* e = *entry;
        if (std::strncmp(e, name.data(), name.size()) == 0 && e[name.size()] == '=') return e + name.size() + 1;
    }
    return nullptr;
}

void PosixOperatingSystem::terminate(int status) { ::_exit(status); }
