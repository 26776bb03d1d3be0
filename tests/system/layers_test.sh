#!/bin/sh
# The sources keep their layers. A module is a header with its source (x.h
# and x.cpp), or a file that has no partner; a module includes only its own
# layer and the layers below it (the operating-system interface, then the
# run time's errors, texts and numbers, then the console, then the
# calendar, then main); the platform folders include only the
# operating-system interface and the run time, and are included by no file
# outside them; the includes between modules form no circle, within a
# folder or across folders; no compiler built-in or platform header appears
# outside the platform folders and runtime/compiler.h; and no dynamic_cast
# anywhere: a layer says what it has through the interface.
#
# Before the real tree it checks small planted trees, so that a check that
# stopped seeing its fault fails here rather than passing silently.
# Usage: layers_test.sh SOURCE_DIR
set -eu
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each file's layer, lowest first; compiler.h, copy_bytes.h, utf8.h and
# vt_codes.h (which depend on nothing) may be included from anywhere.
# A file that no rule places is a fault: a new file takes a layer.
rank() {
    case "$1" in
        runtime/compiler.h | runtime/copy_bytes.h | runtime/utf8.h | runtime/vt_codes.h) echo 0 ;;
        os/*) echo 10 ;;
        runtime/decimal_digits.h | runtime/code_page_437.*) echo 15 ;;
        runtime/errors.* | runtime/run_time_error.h) echo 20 ;;
        runtime/text.* | runtime/string_space.*) echo 21 ;;
        runtime/extended* | runtime/number* | runtime/powers_of_ten.h) echo 22 ;;
        posix/* | windows/*) echo 25 ;;
        console/*) echo 30 ;;
        calendar/*) echo 40 ;;
        main.cpp) echo 50 ;;
        *) echo none ;;
    esac
}

# Checks the tree under the folder (its src/), printing each fault; the
# status is the count of faults (at most 255 is enough to tell).
check() (
    cd "$1/src"
    out="$2"
    mkdir -p "$out"
    faults=0
    fault() {
        echo "$1"
        faults=$((faults + 1))
    }

    find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort >"$out/files"
    : >"$out/edges"
    while read -r file; do
        from=$(rank "$file")
        [ "$from" != none ] || fault "$file: in no layer"
        sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" >"$out/includes"
        while read -r included; do
            [ -f "$included" ] || {
                fault "$file includes $included, which is not under src/"
                continue
            }
            # One module to another: the header and the source of one
            # module are one node.
            [ "${file%.*}" = "${included%.*}" ] || echo "${file%.*} ${included%.*}" >>"$out/edges"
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
        done <"$out/includes"
    done <"$out/files"

    # tsort names a circle when it finds one.
    sort -u "$out/edges" >"$out/module-edges"
    if ! tsort "$out/module-edges" >/dev/null 2>"$out/circle"; then
        fault "an include circle between modules:$(sed -n 's/^tsort: \([^ ]*\)$/ \1/p' "$out/circle" | tr -d '\n')"
    fi

    # The compiler's and the platforms' own words stay in their places.
    grep -nE '__builtin|__attribute__|\[\[gnu::|__declspec|_MSC_VER|__int128|__SIZEOF_INT128__|__extension__|_WIN32|__linux__|__APPLE__|__GNUC__|__clang__|#[[:space:]]*include[[:space:]]*<(unistd|windows|fcntl|termios|signal|poll|dlfcn|pthread|intrin|sys/[a-z_]+|mach-o/[a-z_]+)\.h>' \
        $(grep -vE '^(posix|windows)/|^runtime/compiler\.h$' "$out/files") /dev/null >"$out/platform" || true
    while read -r line; do fault "a compiler or platform construct outside its folder: $line"; done <"$out/platform"

    grep -n 'dynamic_cast' $(cat "$out/files") /dev/null >"$out/casts" || true
    while read -r line; do fault "a type test: $line"; done <"$out/casts"

    [ "$faults" -le 255 ] || faults=255
    exit "$faults"
)

# A planted tree: each argument "path:included path ..." is a file under
# src/ that includes those paths.
plant() {
    tree="$work/$1"
    shift
    for entry in "$@"; do
        file="$tree/src/${entry%%:*}"
        mkdir -p "$(dirname "$file")"
        : >"$file"
        for included in ${entry#*:}; do echo "#include \"$included\"" >>"$file"; done
    done
}

# Expects the planted tree to give exactly this one fault.
expect_fault() {
    tree=$1
    wanted=$2
    if check "$work/$tree" "$work/$tree.out" >"$work/$tree.faults"; then
        echo "self-check: the planted $tree gave no fault; wanted: $wanted"
        exit 1
    fi
    if [ "$(cat "$work/$tree.faults")" != "$wanted" ]; then
        echo "self-check: the planted $tree gave:"
        cat "$work/$tree.faults"
        echo "wanted: $wanted"
        exit 1
    fi
}

# Clean: a module whose source includes a lower layer and its own header,
# a platform file over the interface and the run time.
plant clean 'os/os.h:' 'runtime/errors.h:os/os.h' 'console/screen.h:' \
    'console/screen.cpp:console/screen.h runtime/errors.h' 'posix/posix_os.cpp:os/os.h runtime/errors.h'
check "$work/clean" "$work/clean.out" >"$work/clean.faults" || {
    echo "self-check: the planted clean tree gave:"
    cat "$work/clean.faults"
    exit 1
}
# A circle of two modules in one folder that no two files make: a.h
# includes b.h, and b's source includes a.h.
plant circle 'console/a.h:console/b.h' 'console/b.h:' 'console/b.cpp:console/b.h console/a.h'
expect_fault circle "an include circle between modules: console/a console/b"
# Upward: the interface includes the console.
plant upward 'os/os.h:console/screen.h' 'console/screen.h:'
expect_fault upward "os/os.h includes console/screen.h from a higher layer"
# A platform folder includes the console.
plant platform_up 'posix/posix_os.cpp:console/screen.h' 'console/screen.h:'
expect_fault platform_up "posix/posix_os.cpp includes console/screen.h from a higher layer"
# Portable code includes a platform header.
plant platform_in 'console/screen.cpp:posix/posix_os.h' 'posix/posix_os.h:'
expect_fault platform_in "console/screen.cpp includes the platform file posix/posix_os.h"

check "$source_dir" "$work/tree" || {
    status=$?
    echo "$status faults"
    exit 1
}
