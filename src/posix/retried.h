// Calls of the POSIX layer that a signal may cut short, made again.
#pragma once

#include <cerrno>

template <typename Call>
int retried(Call call) {
    int r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}
