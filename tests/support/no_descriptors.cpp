// Preloaded into the program by the pty harness: once the loader has done
// its work, the process may open no descriptor at all, as under
// `prlimit --nofile=0`.
#include <sys/resource.h>

namespace {

__attribute__((constructor)) void openNoMore() {
    const struct rlimit none { 0, 0 };
    ::setrlimit(RLIMIT_NOFILE, &none);
}

}  // namespace
