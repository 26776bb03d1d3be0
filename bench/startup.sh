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
# Then the shipped program against the musl floor, per run, redirected and
# on a pty whose terminal answers its queries at once:
#   wall time     redirected as above; on the pty the median of PTY_RUNS
#                 (default RUNS) rounds of the two, each on a new pty
#   instructions  callgrind, as above; and for the ARM builds of the same
#                 program (aarch64, armhf) under qemu, one instruction a
#                 block, where their cross tools and qemu are installed
#   page faults   wait4's minor and major faults, mean of FAULTS_RUNS
#                 (default RUNS) runs, and of the pty's rounds
#   system calls  strace -f -c, and the writes among them
# Needs cmake, ninja, clang, libc++'s headers, musl-tools (musl-gcc for the
# musl floor), gcc with a static libc, valgrind and strace. Where mingw-w64 and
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

#include "rounds.h"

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

int main(int argc, char **argv) {
    /* alternate RUNS A [ARGS] -- B [ARGS] [-- C [ARGS] ...] */
    if (argc < 3) return 2;
    int runs = atoi(argv[1]);
    char **commands[kMostCommands];
    const int n = commandsOf(argc, argv, commands);
    if (n == 0) return 2;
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
musl-gcc -O2 -static -Ibench -o "$work/alternate" "$work/alternate.c"
"$cc" -O2 -o "$work/resident" "$work/resident.c"
musl_floor="$work/floor_musl"
glibc_floor="$work/floor_glibc"

# Every program runs from a fresh copy of itself, as an installed program
# does: the file as the linker left it ran some 3% slower here than the
# same bytes copied (most likely as the page cache holds what the linker
# wrote in smaller pieces), the floors alike.
mkdir -p "$work/run"
cp "$musl_program" "$work/run/fastikal_musl"
cp "$glibc_program" "$work/run/fastikal_glibc"
cp "$musl_floor" "$work/run/floor_musl"
cp "$glibc_floor" "$work/run/floor_glibc"
musl_program="$work/run/fastikal_musl"
glibc_program="$work/run/fastikal_glibc"
musl_floor="$work/run/floor_musl"
glibc_floor="$work/run/floor_glibc"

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

# ---- per run: instructions, page faults, system calls, redirected and on a pty ----

# Runs each command on a new pty of 80 x 25, in a session of its own,
# whose terminal answers the cursor-position and device-attributes queries
# as soon as they arrive; in rounds, the order rotated, and prints per
# command its median wall time in ns and its mean page faults. RUNS 0 runs
# each command once and prints nothing (for strace and valgrind).
cat >"$work/ptyrun.c" <<'EOF'
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "rounds.h"

extern char **environ;

static long long runOnPty(char **argv, long *faults) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    char name[64];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0)
        exit(3);
    int slave = open(name, O_RDWR | O_NOCTTY);
    struct winsize size = {25, 80, 0, 0};
    if (slave < 0 || ioctl(slave, TIOCSWINSZ, &size) != 0) exit(3);
    /* Opened anew by name in a new session, the pty is the run's
       controlling terminal; spawned, so that no copy of this process is
       touched before the exec. */
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, slave);
    posix_spawn_file_actions_addopen(&actions, 0, name, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ) != 0) exit(3);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(slave);
    /* The run is over when the process ends, not when the kernel gets
       round to closing the pty after it. */
    int ended = (int)syscall(SYS_pidfd_open, pid, 0);
    if (ended < 0) exit(3);
    char seen[8];
    size_t held = 0;
    for (;;) {
        struct pollfd fds[2] = {{master, POLLIN, 0}, {ended, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            exit(3);
        }
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents != 0 || fds[1].revents != 0) break;
            continue;
        }
        char bytes[4096];
        ssize_t n = read(master, bytes, sizeof bytes);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (held == sizeof seen) memmove(seen, seen + 1, --held);
            seen[held++] = bytes[i];
            if (held >= 4 && memcmp(seen + held - 4, "\033[6n", 4) == 0) {
                if (write(master, "\033[1;1R", 6) != 6) exit(3);
            } else if ((held >= 3 && memcmp(seen + held - 3, "\033[c", 3) == 0) ||
                       (held >= 4 && memcmp(seen + held - 4, "\033[0c", 4) == 0)) {
                if (write(master, "\033[?62;22c", 9) != 9) exit(3);
            }
        }
    }
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) exit(3);
    clock_gettime(CLOCK_MONOTONIC, &end);
    close(ended);
    close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed on the pty\n", argv[0]);
        exit(4);
    }
    *faults += usage.ru_minflt + usage.ru_majflt;
    return (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
}

int main(int argc, char **argv) {
    /* ptyrun RUNS A [ARGS] [-- B [ARGS] ...] */
    if (argc < 3) return 2;
    int runs = atoi(argv[1]);
    char **commands[kMostCommands];
    const int n = commandsOf(argc, argv, commands);
    if (n == 0) return 2;
    long faults[kMostCommands] = {0};
    if (runs == 0) {
        for (int c = 0; c < n; ++c) runOnPty(commands[c], &faults[c]);
        return 0;
    }
    long long *wall = calloc((size_t)n * runs, sizeof *wall);
    long warm = 0;
    for (int c = 0; c < n; ++c) runOnPty(commands[c], &warm);
    for (int i = 0; i < runs; ++i) {
        for (int j = 0; j < n; ++j) {
            int c = (i + j) % n;
            wall[(size_t)c * runs + i] = runOnPty(commands[c], &faults[c]);
        }
    }
    for (int c = 0; c < n; ++c) {
        qsort(wall + (size_t)c * runs, runs, sizeof *wall, compare);
        printf("%lld %.1f\n", wall[(size_t)c * runs + runs / 2], (double)faults[c] / runs);
    }
    return 0;
}
EOF

# The mean page faults of RUNS runs, standard output on /dev/null, each
# spawned, so that no copy of this process is touched before the exec.
cat >"$work/faults.c" <<'EOF'
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char **argv) {
    /* faults RUNS PROGRAM [ARGS] */
    if (argc < 3) return 2;
    int runs = atoi(argv[1]);
    long total = 0;
    for (int i = 0; i < runs; ++i) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        if (posix_spawn(&pid, argv[2], &actions, NULL, argv + 2, environ) != 0) return 3;
        posix_spawn_file_actions_destroy(&actions);
        int status;
        struct rusage usage;
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 4;
        total += usage.ru_minflt + usage.ru_majflt;
    }
    printf("%.1f\n", (double)total / runs);
    return 0;
}
EOF
musl-gcc -O2 -static -Ibench -o "$work/ptyrun" "$work/ptyrun.c"
musl-gcc -O2 -static -o "$work/faults" "$work/faults.c"

# "CALLS WRITES" from strace -c's table.
calls_and_writes() {
    awk '$NF == "total" { calls = $4 } $NF == "write" { writes = $4 } END { printf "%d %d\n", calls, writes }' "$1"
}
system_calls() {
    strace -f -c -o "$work/strace.txt" "$@" >/dev/null
    calls_and_writes "$work/strace.txt"
}
system_calls_on_pty() {
    "$work/ptyrun" 0 "$(command -v strace)" -f -c -o "$work/strace.txt" "$@"
    calls_and_writes "$work/strace.txt"
}
instructions_on_pty() {
    "$work/ptyrun" 0 "$(command -v valgrind)" --tool=callgrind --callgrind-out-file=/dev/null \
        --log-file="$work/callgrind.txt" "$@"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.txt"
}
# Instructions under qemu's user-mode emulator: one instruction a block,
# each block logged as it runs.
instructions_under_qemu() { # emulator program [args]
    local emulator="$1"
    shift
    "$emulator" -singlestep -d exec,nochain -D "$work/qemu.log" "$@" >/dev/null
    grep -c '^Trace' "$work/qemu.log"
}

pty_runs="${PTY_RUNS:-$runs}"
faults_runs="${FAULTS_RUNS:-$runs}"
{
    read -r ns_pty faults_pty
    read -r ns_pty_floor faults_pty_floor
} < <(TERM=xterm "$work/ptyrun" "$pty_runs" "$musl_program" "$date_arg" -- "$musl_floor")
faults_redirected=$("$work/faults" "$faults_runs" "$musl_program" "$date_arg")
faults_floor=$("$work/faults" "$faults_runs" "$musl_floor")
read -r calls_redirected writes_redirected < <(system_calls "$musl_program" "$date_arg")
read -r calls_floor writes_floor < <(system_calls "$musl_floor")
read -r calls_pty writes_pty < <(TERM=xterm system_calls_on_pty "$musl_program" "$date_arg")
read -r calls_pty_floor writes_pty_floor < <(TERM=xterm system_calls_on_pty "$musl_floor")
ir_redirected=$(instructions "$musl_program" "$date_arg")
ir_floor=$(instructions "$musl_floor")
ir_pty=$(TERM=xterm instructions_on_pty "$musl_program" "$date_arg")
ir_pty_floor=$(TERM=xterm instructions_on_pty "$musl_floor")

echo
echo "The shipped program against the musl floor, per run. Redirected: wall time as above. On a pty"
echo "of 80 x 25 (TERM=xterm) that answers its queries at once: median of $pty_runs rounds of the two."
echo "Page faults: mean of $faults_runs runs (on the pty, of its rounds). Load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
prow() { printf '| %-34s | %14s | %14s | %7s |\n' "$@"; }
prow measure fastikal floor ratio
printf '|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..36})" "$(printf -- '-%.0s' {1..16})" \
    "$(printf -- '-%.0s' {1..16})" "$(printf -- '-%.0s' {1..9})"
us() { awk -v n="$1" 'BEGIN { printf "%.0f us", n / 1000 }'; }
prow "redirected: wall time" "$(us "$ns_musl")" "$(us "$ns_musl_floor")" "$(ratio "$ns_musl" "$ns_musl_floor")"
prow "redirected: instructions" "$ir_redirected" "$ir_floor" "$(ratio "$ir_redirected" "$ir_floor")"
prow "redirected: page faults" "$faults_redirected" "$faults_floor" "$(ratio "$faults_redirected" "$faults_floor")"
prow "redirected: system calls (writes)" "$calls_redirected ($writes_redirected)" "$calls_floor ($writes_floor)" \
    "$(ratio "$calls_redirected" "$calls_floor")"
prow "pty: wall time" "$(us "$ns_pty")" "$(us "$ns_pty_floor")" "$(ratio "$ns_pty" "$ns_pty_floor")"
prow "pty: instructions" "$ir_pty" "$ir_pty_floor" "$(ratio "$ir_pty" "$ir_pty_floor")"
prow "pty: page faults" "$faults_pty" "$faults_pty_floor" "$(ratio "$faults_pty" "$faults_pty_floor")"
prow "pty: system calls (writes)" "$calls_pty ($writes_pty)" "$calls_pty_floor ($writes_pty_floor)" \
    "$(ratio "$calls_pty" "$calls_pty_floor")"

# The same program built for ARM, instructions only, under qemu, each
# against a floor built the same way (clang over that processor's musl).
cross_floor() { # musl-triplet gnu-triplet output
    clang --target="$1" -O2 -nostdinc -isystem "$(clang -print-resource-dir)/include" -isystem "/usr/include/$1" \
        -static -nostdlib -Wno-unused-command-line-argument --ld-path="$(command -v "$2-ld")" \
        "/usr/lib/$1/crt1.o" "/usr/lib/$1/crti.o" "$work/floor.c" "/usr/lib/$1/libc.a" \
        "$("$2-gcc" -print-libgcc-file-name)" "/usr/lib/$1/crtn.o" -o "$3"
}
for cross in aarch64:aarch64-linux-musl:aarch64-linux-gnu:qemu-aarch64 \
    armhf:arm-linux-musleabihf:arm-linux-gnueabihf:qemu-arm; do
    IFS=: read -r name musl_triplet gnu_triplet emulator <<<"$cross"
    if ! command -v "$emulator" >/dev/null || ! command -v "$gnu_triplet-gcc" >/dev/null ||
        [ ! -e "/usr/lib/$musl_triplet/libc.a" ]; then
        prow "$name, qemu: instructions" "-" "-" "-"
        continue
    fi
    make --no-print-directory BUILD="$build" "$build/musl-$name/fastikal" >&2
    cross_floor "$musl_triplet" "$gnu_triplet" "$work/floor_$name"
    ir_cross=$(instructions_under_qemu "$emulator" "$build/musl-$name/fastikal" "$date_arg")
    ir_cross_floor=$(instructions_under_qemu "$emulator" "$work/floor_$name")
    prow "$name, qemu: instructions" "$ir_cross" "$ir_cross_floor" "$(ratio "$ir_cross" "$ir_cross_floor")"
done
echo
echo "Targets: redirected at most 1.1x the floor's wall time, 12,000 instructions, 8 page faults and"
echo "one write; on the pty at most 1.7x and 70 system calls."

# The Windows build under wine.
if command -v x86_64-w64-mingw32-gcc-posix >/dev/null 2>&1 && command -v wine >/dev/null 2>&1; then
    make windows >&2
    windows="$build/windows"
    export WINEPREFIX="$PWD/$windows/wineprefix" WINEDEBUG=-all
    mkdir -p "$WINEPREFIX"
    wineserver -p
    trap 'wineserver -k' EXIT
    WINEDLLOVERRIDES='mscoree,mshtml=' wineboot -i >/dev/null 2>&1
    x86_64-w64-mingw32-gcc-posix -O2 -static -o "$work/floor_windows.exe" bench/floor_windows.c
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
