#!/bin/sh
# Installs the build into a temporary prefix and builds the Debian package:
# the installed program runs and prints what its manual shows, and the
# package holds the program and the manual.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
program="$work/prefix/bin/fastikal"
manual="$work/prefix/share/man/man1/fastikal.1"
test -x "$program"
test -f "$manual"

# The three lines of the manual's example, as the installed program prints them.
"$program" 03-05-2024 </dev/null | tr -d '\r' >"$work/lines"
test "$(wc -l <"$work/lines")" -eq 3
groff -man -Tascii -P-cbou "$manual" 2>/dev/null >"$work/manual.txt"
while IFS= read -r line; do
    if ! grep -qF -- "$line" "$work/manual.txt"; then
        echo "the manual does not show the line: $line"
        exit 1
    fi
done <"$work/lines"

# A date that cannot be split ends with the status of its error.
status=0
"$program" HELLO </dev/null >/dev/null || status=$?
test "$status" -eq 5

cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >/dev/null
deb=$(ls "$work"/package/*.deb)
dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/contents"
for path in ./usr/bin/fastikal ./usr/share/man/man1/fastikal.1; do
    if ! grep -qxF "$path" "$work/contents"; then
        echo "the package lacks $path; it holds:"
        cat "$work/contents"
        exit 1
    fi
done
