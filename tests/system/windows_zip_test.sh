#!/usr/bin/env bash
# `make package-windows` gives a zip that a Windows user can read: the
# program, stripped, and a README.txt in CR LF text, and no POSIX manual
# page, neither as a page nor rendered.
# Usage: windows_zip_test.sh SOURCE_DIR WINDOWS_BUILD_DIR
set -euo pipefail
source="$1"
build="$2"
command -v zip >/dev/null 2>&1 || { echo "no zip"; exit 77; }
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null 2>&1 || { echo "no $objdump"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/log"

# As a user types it in the source tree, not as a sub-make.
if ! (cd "$source" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make package-windows WINDIR="$build") >"$log" 2>&1; then
    echo "make package-windows failed:"
    cat "$log"
    exit 1
fi
zipfile=$(tail -n 1 "$log")
case "$zipfile" in
/*) ;;
*) zipfile="$source/$zipfile" ;;
esac
folder=$(basename "$zipfile" .zip)
entries=$(zip -sf "$zipfile" | sed -n 's/^  //p' | sort)
# Every file inside the one folder; an entry for the folder itself may be
# there or not, since unpacking makes it either way.
entries=$(printf '%s\n' "$entries" | grep -vx "$folder/" || true)
expected=$(printf '%s\n' "$folder/README.txt" "$folder/fastikal.exe" | sort)
if [ "$entries" != "$expected" ]; then
    printf 'the zip holds:\n%s\nnot:\n%s\n' "$entries" "$expected"
    exit 1
fi
(cd "$work" && cmake -E tar xf "$zipfile")
readme="$work/$folder/README.txt"
if [ ! -s "$readme" ] || grep -q $'[^\r]$\|^$' "$readme"; then
    echo "README.txt is empty or has a line not ended by CR LF"
    exit 1
fi
# The program as shipped carries no symbol table.
if ! "$objdump" -t "$work/$folder/fastikal.exe" | grep -qx 'no symbols'; then
    echo "the zip's fastikal.exe is not stripped"
    exit 1
fi
