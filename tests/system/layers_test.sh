#!/bin/sh
# The sources keep their layers: the includes between src/'s headers form no
# circle; a file includes only its own layer and the layers below it (the
# operating-system interface, then the run time's errors, texts and numbers,
# then the console, then the calendar, then main); the platform folders are
# included by no file outside them; and no compiler built-in or platform
# header appears outside the platform folders and runtime/compiler.h; and no
# dynamic_cast anywhere: a layer says what it has through the interface.
# Usage: layers_test.sh SOURCE_DIR
set -eu
cd "$1/src"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each file's layer, lowest first; compiler.h, copy_bytes.h, utf8.h and
# vt_codes.h (which depend on nothing) may be included from anywhere.
# A file that no rule places is a fault: a new file takes a layer.
rank() {
    case "$1" in
        runtime/compiler.h | runtime/copy_bytes.h | runtime/utf8.h | runtime/vt_codes.h) echo 0 ;;
        os/*) echo 10 ;;
        runtime/decimal_digits.h) echo 15 ;;
        runtime/errors.* | runtime/run_time_error.h) echo 20 ;;
        runtime/text.* | runtime/string_space.*) echo 21 ;;
        runtime/extended* | runtime/number* | runtime/powers_of_ten.h) echo 22 ;;
        console/*) echo 30 ;;
        posix/* | windows/*) echo 35 ;;
        calendar/*) echo 40 ;;
        main.cpp) echo 50 ;;
        *) echo none ;;
    esac
}

faults=0
fault() {
    echo "$1"
    faults=$((faults + 1))
}

find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort >"$work/files"
: >"$work/edges"
while read -r file; do
    from=$(rank "$file")
    [ "$from" != none ] || fault "$file: in no layer"
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" >"$work/includes"
    while read -r included; do
        [ -f "$included" ] || {
            fault "$file includes $included, which is not under src/"
            continue
        }
        echo "$file $included" >>"$work/edges"
        to=$(rank "$included")
        [ "$to" != none ] || continue
        case "$included" in
            posix/* | windows/*)
                [ "${included%%/*}" = "${file%%/*}" ] || fault "$file includes the platform file $included"
                ;;
        esac
        if [ "$from" != none ] && [ "$to" -gt "$from" ]; then
            fault "$file includes $included from a higher layer"
        fi
    done <"$work/includes"
done <"$work/files"

# tsort names a circle when it finds one.
if ! tsort "$work/edges" >/dev/null 2>"$work/circle"; then
    fault "an include circle:$(sed -n 's/^tsort: \([^ ]*\)$/ \1/p' "$work/circle" | tr -d '\n')"
fi

# The compiler's and the platforms' own words stay in their places.
grep -nE '__builtin|__attribute__|\[\[gnu::|__declspec|_MSC_VER|__int128|__SIZEOF_INT128__|__extension__|_WIN32|__linux__|__APPLE__|__GNUC__|__clang__|#[[:space:]]*include[[:space:]]*<(unistd|windows|fcntl|termios|signal|poll|dlfcn|pthread|intrin|sys/[a-z_]+|mach-o/[a-z_]+)\.h>' \
    $(grep -vE '^(posix|windows)/|^runtime/compiler\.h$' "$work/files") >"$work/platform" || true
while read -r line; do fault "a compiler or platform construct outside its folder: $line"; done <"$work/platform"

grep -n 'dynamic_cast' $(cat "$work/files") >"$work/casts" || true
while read -r line; do fault "a type test: $line"; done <"$work/casts"

[ "$faults" -eq 0 ] || {
    echo "$faults faults"
    exit 1
}
