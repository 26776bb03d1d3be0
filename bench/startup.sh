#!/usr/bin/env bash
# Start-up cost of `fastikal 03-05-2024 >/dev/null` against a floor: a static
# C program that writes the same three lines with one write(2). Prints, for
# each measure, both values and their ratio to the floor:
#   instructions  valgrind --tool=callgrind, whole process
#   wall time     median over RUNS runs of each, taken in turn A B A B
#   peak memory   median over those runs of the peak resident set (ru_maxrss)
# Needs cmake, ninja, g++, gcc with a static libc, and valgrind. Where
# mingw-w64 and wine are installed, one more row: the Windows program under
# wine against the same floor built with mingw-w64 (one WriteFile), wall
# time only, since instructions under wine say nothing about Windows; it is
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
release="$build/release"
work="$build/startup"
mkdir -p "$work"

# The product as `make run` builds it.
if [ ! -f "$release/build.ninja" ]; then
    cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFASTIKAL_TESTS=OFF >&2
fi
cmake --build "$release" --target fastikal >&2
program="$release/fastikal"
date_arg="03-05-2024"

cat >"$work/floor.c" <<'EOF'
#include <unistd.h>
static const char lines[] =
    "Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII\r\n"
    "Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777\r\n"
    "(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)\r\n";
int main(void) { return write(1, lines, sizeof lines - 1) == (ssize_t)(sizeof lines - 1) ? 0 : 1; }
EOF

# Runs A and B in turn, each with standard output on /dev/null, and prints
# the median wall time in nanoseconds and the median peak resident set in
# KiB of each: "A_ns B_ns A_kib B_kib".
cat >"$work/alternate.c" <<'EOF'
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long runOnce(char **argv, long *kib) {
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
    struct rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) exit(3);
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed\n", argv[0]);
        exit(4);
    }
    *kib = usage.ru_maxrss;
    return (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
}

static int compare(const void *a, const void *b) {
    long long x = *(const long long *)a, y = *(const long long *)b;
    return (x > y) - (x < y);
}

static int compareLong(const void *a, const void *b) {
    long x = *(const long *)a, y = *(const long *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv) {
    /* alternate RUNS A [ARGS] -- B [ARGS] */
    int runs = atoi(argv[1]);
    char **a = argv + 2, **b = a;
    while (*b && strcmp(*b, "--") != 0) ++b;
    if (!*b) return 2;
    *b++ = NULL;
    long *ra = calloc(runs, sizeof *ra), *rb = calloc(runs, sizeof *rb);
    long long *ta = calloc(runs, sizeof *ta), *tb = calloc(runs, sizeof *tb);
    long k = 0;
    for (int i = 0; i < 3; ++i) { runOnce(a, &k); runOnce(b, &k); } /* warm the page cache */
    for (int i = 0; i < runs; ++i) {
        ta[i] = runOnce(a, &ra[i]);
        tb[i] = runOnce(b, &rb[i]);
    }
    qsort(ta, runs, sizeof *ta, compare);
    qsort(tb, runs, sizeof *tb, compare);
    qsort(ra, runs, sizeof *ra, compareLong);
    qsort(rb, runs, sizeof *rb, compareLong);
    printf("%lld %lld %ld %ld\n", ta[runs / 2], tb[runs / 2], ra[runs / 2], rb[runs / 2]);
    return 0;
}
EOF

cc=${CC:-gcc}
"$cc" -O2 -static -o "$work/floor" "$work/floor.c"
"$cc" -O2 -o "$work/alternate" "$work/alternate.c"
floor="$work/floor"

# Both must print the same bytes, or the comparison means nothing.
if ! cmp -s <("$program" "$date_arg") <("$floor"); then
    echo "fastikal $date_arg does not print the floor's three lines" >&2
    exit 1
fi

instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

ir_program=$(instructions "$program" "$date_arg")
ir_floor=$(instructions "$floor")
# The C library's start-up scans the environment, which costs both programs
# the same; without one, the program's own share shows more plainly.
ir_program_bare=$(env -i "$(command -v valgrind)" --tool=callgrind --callgrind-out-file=/dev/null \
    "$program" "$date_arg" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
ir_floor_bare=$(env -i "$(command -v valgrind)" --tool=callgrind --callgrind-out-file=/dev/null \
    "$floor" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')

read -r ns_program ns_floor kib_program kib_floor < <("$work/alternate" "$runs" "$program" "$date_arg" -- "$floor")

echo "fastikal $date_arg >/dev/null against a static C program that writes the same lines once"
echo "$(date -u +%Y-%m-%d), $(nproc) x $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(uname -sr)"
echo
printf '| %-36s | %12s | %12s | %6s | %6s |\n' measure fastikal floor ratio target
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..38})" "$(printf -- '-%.0s' {1..14})" \
    "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..8})" "$(printf -- '-%.0s' {1..8})"
printf '| %-36s | %12s | %12s | %6s | %6s |\n' "instructions" "$ir_program" "$ir_floor" \
    "$(ratio "$ir_program" "$ir_floor")" "1.5x"
printf '| %-36s | %12s | %12s | %6s | %6s |\n' "instructions, empty environment" "$ir_program_bare" \
    "$ir_floor_bare" "$(ratio "$ir_program_bare" "$ir_floor_bare")" ""
printf '| %-36s | %9s us | %9s us | %6s | %6s |\n' "wall time, median of $runs" \
    "$(awk -v n="$ns_program" 'BEGIN { printf "%.0f", n / 1000 }')" \
    "$(awk -v n="$ns_floor" 'BEGIN { printf "%.0f", n / 1000 }')" "$(ratio "$ns_program" "$ns_floor")" "1.2x"
printf '| %-36s | %8s KiB | %8s KiB | %6s | %6s |\n' "peak memory, median of $runs" "$kib_program" "$kib_floor" \
    "$(ratio "$kib_program" "$kib_floor")" "1.5x"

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
    read -r ns_exe ns_floor_exe _ _ < <("$work/alternate" "$windows_runs" "$wine_path" "$windows/fastikal.exe" \
        "$date_arg" -- "$wine_path" "$work/floor_windows.exe")
    printf '| %-36s | %9s ms | %9s ms | %6s | %6s |\n' "Windows under wine: wall, of $windows_runs" \
        "$(awk -v n="$ns_exe" 'BEGIN { printf "%.1f", n / 1e6 }')" \
        "$(awk -v n="$ns_floor_exe" 'BEGIN { printf "%.1f", n / 1e6 }')" "$(ratio "$ns_exe" "$ns_floor_exe")" "-"
fi
