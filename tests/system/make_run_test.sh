#!/bin/sh
# `make run` writes only the program's lines on standard output; a build's own
# output goes to standard error, and when nothing needs building standard
# error stays empty. `make` with no target builds the program and says where;
# there the configure lines go to standard output with the build's progress.
# Usage: make_run_test.sh SOURCE_DIR SCRATCH_BUILD_DIR
set -eu
source="$1"
build="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# As a user types it in the source tree, not as a sub-make of `make test`.
run() {
    (cd "$source" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
        make run ARGS=03-05-2024 BUILD="$build" >"$work/out" 2>"$work/err")
}
printf '%s\r\n' \
    "Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII" \
    "Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777" \
    "(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)" >"$work/lines"

# A missing program makes the first run link it at least.
rm -f "$build/musl/fastikal"
run
if ! cmp -s "$work/out" "$work/lines"; then
    echo "the building run wrote on standard output:"
    cat "$work/out"
    exit 1
fi
if ! grep -q 'Linking' "$work/err"; then
    echo "the building run showed no build on standard error:"
    cat "$work/err"
    exit 1
fi

run
if ! cmp -s "$work/out" "$work/lines"; then
    echo "the second run wrote on standard output:"
    cat "$work/out"
    exit 1
fi
if [ -s "$work/err" ]; then
    echo "the second run wrote on standard error:"
    cat "$work/err"
    exit 1
fi

# With no target: the program built, the path said, nothing run.
rm -f "$build/musl/fastikal"
(cd "$source" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make BUILD="$build" >"$work/out" 2>"$work/err")
if ! grep -qx "the program: $build/musl/fastikal" "$work/out" || [ ! -x "$build/musl/fastikal" ]; then
    echo "a plain make did not build the program and say where it is:"
    cat "$work/out" "$work/err"
    exit 1
fi
if grep -q 'Hodie' "$work/out"; then
    echo "a plain make ran the program"
    exit 1
fi

# A first configure, as a plain `make` starts, on the same stream as the
# build's progress.
fresh="$work/fresh"
(cd "$source" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
    make BUILD="$fresh" "$fresh/musl/build.ninja" >"$work/out" 2>"$work/err")
if ! grep -q '^-- Build files have been written to' "$work/out" || [ -s "$work/err" ]; then
    echo "the configure of a plain make did not go to standard output alone:"
    cat "$work/out" "$work/err"
    exit 1
fi
