// What the POSIX tests share for files: a descriptor read to its end, and a
// temporary directory of a test's own.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

// Reads `fd` to its end, then closes it.
inline std::string readAll(int fd) {
    std::string s;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) s.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
}

inline bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A fresh temporary directory for one test, removed with what it holds.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        char name[] = "/tmp/fastikal-test-XXXXXX";
        path_ = ::mkdtemp(name) != nullptr ? name : "/tmp";
    }
    ~TemporaryDirectory() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
