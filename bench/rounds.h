/* What the interleaving runners of bench/startup.sh share: their command
   lines, RUNS A [ARGS] [-- B [ARGS] ...], and the order their medians are
   taken in. */
#pragma once
#include <stdlib.h>
#include <string.h>

enum { kMostCommands = 8 };

/* Splits the commands after RUNS at each "--" (made a NULL, which ends
   the one before it); the count, or 0 when there are too many. */
static int commandsOf(int argc, char** argv, char** commands[kMostCommands]) {
    int n = 0;
    commands[n++] = argv + 2;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--") != 0) continue;
        if (n == kMostCommands) return 0;
        argv[i] = NULL;
        commands[n++] = argv + i + 1;
    }
    return n;
}

static int compare(const void* a, const void* b) {
    long long x = *(const long long*)a, y = *(const long long*)b;
    return (x > y) - (x < y);
}
