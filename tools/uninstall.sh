#!/bin/sh
# Removes what `cmake --install BUILD --prefix PREFIX` puts under DESTDIR
# (none: the system itself). The files are learnt by installing into a
# scratch root, so the list is the install's own, whichever build made the
# copy being removed. Then the folders that this leaves empty go: under a
# DESTDIR every one up to it, since there the install made them; on the
# system only the program's own, never a shared one such as bin.
# Usage: tools/uninstall.sh BUILD PREFIX [DESTDIR]
set -eu
build="$1"
prefix="$2"
root="${3:-}"
case "$prefix" in
/*) ;;
*)
    echo "PREFIX must be an absolute path, not $prefix" >&2
    exit 2
    ;;
esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

DESTDIR="$scratch/root" cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$scratch/root"
find . ! -type d | sort >"$scratch/files"
find . -mindepth 1 -type d | sort -r >"$scratch/folders"

while IFS= read -r file; do
    target="$root/${file#./}"
    if [ -e "$target" ] || [ -L "$target" ]; then
        echo "-- Removing: $target"
        rm -f "$target"
    fi
done <"$scratch/files"

while IFS= read -r folder; do
    target="$root/${folder#./}"
    [ -d "$target" ] || continue
    case "$root:${folder##*/}" in
    :fastikal) ;;
    :*) continue ;;
    esac
    rmdir "$target" 2>/dev/null || true
done <"$scratch/folders"
