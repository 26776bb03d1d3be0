#!/usr/bin/env bash
# The Windows program under wine with a console as its standard input,
# against a floor built with mingw-w64 that writes the same three lines
# with one WriteFile. Both run as children of one program that holds a
# console (a tmux pane), as the runs of a batch file are, in RUNS rounds,
# each round running both, the order rotated, timed from CreateProcess to
# the child's end; the medians:
#   output to a file  the case of a batch file writing dates into a file
#   output to the console
# Needs mingw-w64 (x86_64-w64-mingw32-gcc-posix), wine and tmux.
# Usage: bench/windows_console.sh [RUNS]   (BUILD=dir chooses the build directory)
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-60}"
build="${BUILD:-build}"
work="$PWD/$build/windows-console-bench"
mkdir -p "$work"
make --no-print-directory BUILD="$build" windows >&2
export WINEPREFIX="$PWD/$build/windows/wineprefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver -p
socket="fastikal-bench-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; wineserver -k' EXIT
WINEDLLOVERRIDES='mscoree,mshtml=' wineboot -i >/dev/null 2>&1

# timer RUNS OUT CMD...: each command RUNS times as a child on this console,
# standard output into the file OUT ("-": the console); medians in
# microseconds on standard error.
cat >"$work/timer.c" <<'EOF'
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
static int less(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}
int main(int argc, char** argv) {
    const int runs = atoi(argv[1]), n = argc - 3;
    const int toConsole = argv[2][0] == '-';
    double* t = calloc((size_t)runs * (size_t)n, sizeof *t);
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    for (int r = 0; r < runs; ++r) {
        for (int k = 0; k < n; ++k) {
            const int c = (k + r) % n;
            HANDLE out = toConsole ? GetStdHandle(STD_OUTPUT_HANDLE)
                                   : CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, NULL);
            STARTUPINFOA start = {0};
            start.cb = sizeof start;
            start.dwFlags = STARTF_USESTDHANDLES;
            start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            start.hStdOutput = out;
            start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
            PROCESS_INFORMATION p;
            char line[1024];
            snprintf(line, sizeof line, "%s", argv[3 + c]);
            LARGE_INTEGER a, b;
            QueryPerformanceCounter(&a);
            if (!CreateProcessA(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, &p)) return 9;
            WaitForSingleObject(p.hProcess, INFINITE);
            QueryPerformanceCounter(&b);
            CloseHandle(p.hProcess);
            CloseHandle(p.hThread);
            if (!toConsole) CloseHandle(out);
            t[c * runs + r] = (double)(b.QuadPart - a.QuadPart) * 1e6 / (double)f.QuadPart;
        }
    }
    for (int c = 0; c < n; ++c) {
        qsort(t + c * runs, (size_t)runs, sizeof *t, less);
        fprintf(stderr, "%.0f\n", t[c * runs + runs / 2]);
    }
    return 0;
}
EOF
x86_64-w64-mingw32-gcc-posix -O2 -static -o "$work/floor.exe" bench/floor_windows.c
x86_64-w64-mingw32-gcc-posix -O2 -static -o "$work/timer.exe" "$work/timer.c"
cp "$build/windows/fastikal.exe" "$work/fastikal.exe"

# One pane for both measures; each waits for its file of medians.
rm -f "$work"/medians-*
tmux -L "$socket" -f /dev/null new-session -d -x 120 -y 40 -s b \
    "cd '$work' && wine timer.exe $runs out.txt 'fastikal.exe 03-05-2024' floor.exe 2>medians-file.tmp; \
     mv medians-file.tmp medians-file; clear; \
     wine timer.exe $runs - 'fastikal.exe 03-05-2024' floor.exe 2>medians-console.tmp; \
     mv medians-console.tmp medians-console; sleep 60"
for measure in file console; do
    for _ in $(seq 1200); do
        [ -e "$work/medians-$measure" ] && break
        sleep 0.5
    done
    [ -e "$work/medians-$measure" ] || { echo "no medians for output to the $measure" >&2; exit 1; }
done
cmp -s "$work/out.txt" <(wine "$work/floor.exe") || { echo "fastikal.exe does not print the floor's lines" >&2; exit 1; }

echo "fastikal.exe under wine, standard input the console, against the mingw-w64 floor, median of $runs rounds"
echo
printf '| %-22s | %12s | %12s | %6s |\n' "output to" fastikal.exe floor ratio
printf '|%s|%s|%s|%s|\n' "------------------------" "--------------" "--------------" "--------"
for measure in file console; do
    { read -r program; read -r floor; } <"$work/medians-$measure"
    printf '| %-22s | %9.1f ms | %9.1f ms | %5.2fx |\n' "the $measure" \
        "$(awk -v n="$program" 'BEGIN { print n / 1000 }')" "$(awk -v n="$floor" 'BEGIN { print n / 1000 }')" \
        "$(awk -v a="$program" -v b="$floor" 'BEGIN { print a / b }')"
done
