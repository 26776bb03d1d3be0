#!/bin/sh
# A Release build with link-time optimisation, which may inline across every
# source: the report of a date without a dash still names an address inside
# readDate, the step that called the failing service.
# Usage: lto_address_test.sh BUILD_DIR SOURCE_DIR
set -eu
build="$1/lto"
source="$2"
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFASTIKAL_TESTS=OFF \
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON >/dev/null
cmake --build "$build" --target fastikal >/dev/null
program="$build/fastikal"

address=$("$program" HELLO </dev/null | tr -d '\r' | sed -n 's/.* at address \([0-9A-F]\{4\}\):\([0-9A-F]\{4\}\)$/\1\2/p')
test -n "$address" || { echo "no address in the report"; exit 1; }

nm -C --defined-only -S "$program" | awk -v offset="$address" '
    function hex(s,   i, c, v) { v = 0; s = toupper(s); for (i = 1; i <= length(s); i++) { c = index("0123456789ABCDEF", substr(s, i, 1)) - 1; v = v * 16 + c } return v }
    $3 == "__executable_start" || $4 == "__executable_start" { start = hex($1) }
    $4 == "readDate(CalendarState&)" { begin = hex($1); size = hex($2) }
    END {
        if (size == 0) { print "no readDate in the symbols"; exit 1 }
        at = start + hex(offset)
        if (at <= begin || at >= begin + size) { printf "address %s lies outside readDate\n", offset; exit 1 }
    }'
