#!/usr/bin/env bash
# Start-up cost of `fastikal 03-05-2024 >/dev/null`, the shipped program
# (static on musl) and the static glibc build, against two floors: static C
# programs, on musl and on glibc, that write the same three lines with one
# write(2). Each program's row gives:
#   wall time     median over RUNS rounds; each round runs all four, its
#                 order rotated from round to round, so that all share the
#                 machine's moments alike
#   ratio         its wall time over its own C library's floor's, and over
#                 the musl floor's (the machine's limit)
#   instructions  valgrind --tool=callgrind, whole process (and with an
#                 empty environment)
#   file          the program's size stripped, as installed
#   resident      the peak resident set of the program's image (VmHWM at
#                 its exit, under ptrace), median of RESIDENT_RUNS (21) runs
# Needs cmake, ninja, clang, libc++'s headers, musl-tools (musl-gcc for the
# musl floor), gcc with a static libc, and valgrind. Where mingw-w64 and
# wine are installed, one more table: the Windows program under wine
# against the same floor built with mingw-w64 (one WriteFile), wall time
# only, since instructions under wine say nothing about Windows; it is
# informational, with no target. WINDOWS_RUNS (default 21) sets its runs.
# Usage: bench/startup.sh [RUNS]   (BUILD=dir chooses the build directory)
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-101}"
if [ "$runs" -lt 20 ]; then
    echo "at least 20 runs" >&2
    exit 2
fi
build="${BUILD:-build}"
work="$build/startup"
mkdir -p "$work"

# The two programs as `make` and `make glibc` build them.
make --no-print-directory BUILD="$build" build glibc >&2
musl_program="$build/musl/fastikal"
glibc_program="$build/glibc/fastikal"
date_arg="03-05-2024"

cat >"$work/floor.c" <<'EOF'
#include <unistd.h>
static const char lines[] =
    "Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII\r\n"
    "Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777\r\n"
    "(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)\r\n";
int main(void) { return write(1, lines, sizeof lines - 1) == (ssize_t)(sizeof lines - 1) ? 0 : 1; }
EOF

# Runs each command once a round, standard output on /dev/null, the order
# rotated each round, and prints per command its median wall time in
# nanoseconds, one line each.
cat >"$work/alternate.c" <<'EOF'
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long runOnce(char **argv) {
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0) _exit(126);
        execv(argv[0], argv);
        _exit(127);
    }
    int status;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) exit(3);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed\n", argv[0]);
        exit(4);
    }
    return (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
}

static int compare(const void *a, const void *b) {
    long long x = *(const long long *)a, y = *(const long long *)b;
    return (x > y) - (x < y);
}

enum { kMostCommands = 8 };

int main(int argc, char **argv) {
    /* alternate RUNS A [ARGS] -- B [ARGS] [-- C [ARGS] ...] */
    if (argc < 3) return 2;
    int runs = atoi(argv[1]);
    char **commands[kMostCommands];
    int n = 0;
    commands[n++] = argv + 2;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--") != 0) continue;
        if (n == kMostCommands) return 2;
        argv[i] = NULL;
        commands[n++] = argv + i + 1;
    }
    /* Every fork copies this process: the times stay out of the copies, and
       the runner is linked static on musl, so that each copy is a few pages
       for every program alike. */
    size_t bytes = (size_t)n * (size_t)runs * sizeof(long long);
    long long *wall = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (wall == MAP_FAILED || madvise(wall, bytes, MADV_DONTFORK) != 0) return 3;
    for (int i = 0; i < 3; ++i) /* warm the page cache */
        for (int c = 0; c < n; ++c) runOnce(commands[c]);
    for (int i = 0; i < runs; ++i) {
        for (int j = 0; j < n; ++j) {
            int c = (i + j) % n;
            wall[(size_t)c * runs + i] = runOnce(commands[c]);
        }
    }
    for (int c = 0; c < n; ++c) {
        qsort(wall + (size_t)c * runs, runs, sizeof *wall, compare);
        printf("%lld\n", wall[(size_t)c * runs + runs / 2]);
    }
    return 0;
}
EOF

# The peak resident set of the program's own image: the kernel's high-water
# mark read at the exit stop under ptrace, median of RESIDENT_RUNS runs.
# (wait4's ru_maxrss also counts the forked copy of the parent before the
# exec, and on recent kernels it misses the last pages of a small process.)
cat >"$work/resident.c" <<'EOF'
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

static long peak(char **argv) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0) _exit(126);
        ptrace(PTRACE_TRACEME, 0, 0, 0);
        execv(argv[0], argv);
        _exit(127);
    }
    int status;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) exit(3);
    ptrace(PTRACE_SETOPTIONS, pid, 0, PTRACE_O_TRACEEXIT);
    ptrace(PTRACE_CONT, pid, 0, 0);
    long kib = -1;
    for (;;) {
        if (waitpid(pid, &status, 0) != pid) exit(3);
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        int signal = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            char path[64], line[256];
            snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
            FILE *f = fopen(path, "r");
            while (f != NULL && fgets(line, sizeof line, f) != NULL) sscanf(line, "VmHWM: %ld", &kib);
            if (f != NULL) fclose(f);
        } else {
            signal = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, 0, signal);
    }
    if (kib < 0) exit(4);
    return kib;
}

static int compare(const void *a, const void *b) {
    long x = *(const long *)a, y = *(const long *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    /* resident RUNS PROGRAM [ARGS] */
    if (argc < 3) return 2;
    int runs = atoi(argv[1]);
    long *kib = calloc(runs, sizeof *kib);
    for (int i = 0; i < runs; ++i) kib[i] = peak(argv + 2);
    qsort(kib, runs, sizeof *kib, compare);
    printf("%ld\n", kib[runs / 2]);
    return 0;
}
EOF

cc=${CC:-gcc}
"$cc" -O2 -static -o "$work/floor_glibc" "$work/floor.c"
musl-gcc -O2 -static -o "$work/floor_musl" "$work/floor.c"
musl-gcc -O2 -static -o "$work/alternate" "$work/alternate.c"
"$cc" -O2 -o "$work/resident" "$work/resident.c"
musl_floor="$work/floor_musl"
glibc_floor="$work/floor_glibc"

# All must print the same bytes, or the comparison means nothing.
for program in "$musl_program" "$glibc_program"; do
    if ! cmp -s <("$program" "$date_arg") <("$musl_floor"); then
        echo "$program $date_arg does not print the floor's three lines" >&2
        exit 1
    fi
done
cmp -s <("$glibc_floor") <("$musl_floor")

instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
# The C library's start-up may scan the environment; without one, the
# program's own share shows more plainly.
instructions_bare() {
    env -i "$(command -v valgrind)" --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
stripped_bytes() {
    strip -o "$work/stripped" "$1"
    stat -c %s "$work/stripped"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

{
    read -r ns_musl
    read -r ns_glibc
    read -r ns_musl_floor
    read -r ns_glibc_floor
} < <("$work/alternate" "$runs" "$musl_program" "$date_arg" -- "$glibc_program" "$date_arg" -- \
    "$musl_floor" -- "$glibc_floor")
resident_runs="${RESIDENT_RUNS:-21}"

echo "fastikal $date_arg >/dev/null against static C programs that write the same lines once"
echo "$(date -u +%Y-%m-%d), $(nproc) x $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(uname -sr)"
echo "wall time: median of $runs rounds, the four programs in each; resident: median of $resident_runs runs"
echo
row() { # name program argument-or-empty ns floor_ns
    local name="$1" program="$2" argument="$3" ns="$4" floor_ns="$5" ir bare kib
    kib=$("$work/resident" "$resident_runs" "$program" $argument)
    ir=$(instructions "$program" $argument)
    bare=$(instructions_bare "$program" $argument)
    printf '| %-32s | %6s us | %6s | %8s | %12s | %12s | %10s | %8s KiB |\n' "$name" \
        "$(awk -v n="$ns" 'BEGIN { printf "%.0f", n / 1000 }')" "$(ratio "$ns" "$floor_ns")" \
        "$(ratio "$ns" "$ns_musl_floor")" "$ir" "$bare" "$(stripped_bytes "$program")" "$kib"
}
printf '| %-32s | %9s | %6s | %8s | %12s | %12s | %10s | %12s |\n' program wall ratio "vs musl" instructions \
    "empty env." "file bytes" resident
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..34})" "$(printf -- '-%.0s' {1..11})" \
    "$(printf -- '-%.0s' {1..8})" "$(printf -- '-%.0s' {1..10})" "$(printf -- '-%.0s' {1..14})" \
    "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..12})" "$(printf -- '-%.0s' {1..14})"
row "fastikal, static musl (shipped)" "$musl_program" "$date_arg" "$ns_musl" "$ns_musl_floor"
row "static musl C program (floor)" "$musl_floor" "" "$ns_musl_floor" "$ns_musl_floor"
row "fastikal, static glibc" "$glibc_program" "$date_arg" "$ns_glibc" "$ns_glibc_floor"
row "static glibc C program (floor)" "$glibc_floor" "" "$ns_glibc_floor" "$ns_glibc_floor"
echo
echo "ratio: wall time over the floor on the same C library; vs musl: over the musl floor's."
echo "Targets: the shipped program at most 1.3x, 25,000 instructions, 200 KB and 160 KiB;"
echo "the glibc build at most 1.2x."

# The Windows build under wine.
if command -v x86_64-w64-mingw32-gcc-posix >/dev/null 2>&1 && command -v wine >/dev/null 2>&1; then
    make windows >&2
    windows="$build/windows"
    export WINEPREFIX="$PWD/$windows/wineprefix" WINEDEBUG=-all
    mkdir -p "$WINEPREFIX"
    wineserver -p
    trap 'wineserver -k' EXIT
    WINEDLLOVERRIDES='mscoree,mshtml=' wineboot -i >/dev/null 2>&1
    cat >"$work/floor_windows.c" <<'EOF'
#include <windows.h>
static const char lines[] =
    "Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII\r\n"
    "Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777\r\n"
    "(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)\r\n";
int main(void) {
    DWORD written = 0;
    return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), lines, sizeof lines - 1, &written, NULL) ? 0 : 1;
}
EOF
    x86_64-w64-mingw32-gcc-posix -O2 -static -o "$work/floor_windows.exe" "$work/floor_windows.c"
    wine_path=$(command -v wine)
    if ! cmp -s <(wine "$windows/fastikal.exe" "$date_arg") <(wine "$work/floor_windows.exe"); then
        echo "fastikal.exe $date_arg does not print the floor's three lines" >&2
        exit 1
    fi
    windows_runs="${WINDOWS_RUNS:-21}"
    {
        read -r ns_exe
        read -r ns_floor_exe
    } < <("$work/alternate" "$windows_runs" "$wine_path" "$windows/fastikal.exe" "$date_arg" -- \
        "$wine_path" "$work/floor_windows.exe")
    echo
    echo "The Windows program under wine against the same floor built with mingw-w64, wall time only"
    echo
    printf '| %-36s | %12s | %12s | %6s |\n' measure fastikal.exe floor ratio
    printf '|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..38})" "$(printf -- '-%.0s' {1..14})" \
        "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..8})"
    printf '| %-36s | %9s ms | %9s ms | %6s |\n' "wall time, median of $windows_runs" \
        "$(awk -v n="$ns_exe" 'BEGIN { printf "%.1f", n / 1e6 }')" \
        "$(awk -v n="$ns_floor_exe" 'BEGIN { printf "%.1f", n / 1e6 }')" "$(ratio "$ns_exe" "$ns_floor_exe")"
fi
