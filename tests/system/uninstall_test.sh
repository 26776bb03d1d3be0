#!/bin/sh
# `make install` then `make uninstall` with the same PREFIX and DESTDIR
# leave the DESTDIR as it was: empty when it was empty, and holding exactly
# the files of other programs that were there before.
# Usage: uninstall_test.sh SOURCE_DIR SCRATCH_BUILD_DIR
set -eu
source="$1"
build="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# As a user types it in the source tree, not as a sub-make of `make test`.
make_in_source() {
    if ! (cd "$source" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make "$@" BUILD="$build") >"$work/make.log" 2>&1; then
        echo "make $* failed:"
        cat "$work/make.log"
        exit 1
    fi
}
tree() { (cd "$1" && find . -mindepth 1 | sort); }

for prefix in /usr /opt/fastikal; do
    root="$work/empty${prefix}"
    mkdir -p "$root"
    make_in_source install PREFIX="$prefix" DESTDIR="$root"
    if [ ! -x "$root$prefix/bin/fastikal" ]; then
        echo "make install PREFIX=$prefix put no program in the DESTDIR:"
        tree "$root"
        exit 1
    fi
    make_in_source uninstall PREFIX="$prefix" DESTDIR="$root"
    if [ -n "$(tree "$root")" ]; then
        echo "make uninstall PREFIX=$prefix left in the DESTDIR:"
        tree "$root"
        exit 1
    fi
done

# Another program's files in the same folders, and a folder of its own.
root="$work/shared"
mkdir -p "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/doc/other"
touch "$root/usr/bin/other" "$root/usr/share/man/man1/other.1.gz" "$root/usr/share/doc/other/copyright"
tree "$root" >"$work/before"
make_in_source install PREFIX=/usr DESTDIR="$root"
make_in_source uninstall PREFIX=/usr DESTDIR="$root"
tree "$root" >"$work/after"
if ! diff "$work/before" "$work/after"; then
    echo "make uninstall changed what others installed (< before, > after)"
    exit 1
fi

# Without a DESTDIR the prefix is the system's: the folders that others use
# stay, empty or not, and only the program's own goes. An uninstall with
# another PREFIX than the install's removes nothing and says so.
prefix="$work/system/usr"
make_in_source install PREFIX="$prefix"
if (cd "$source" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make uninstall PREFIX="$work/elsewhere" BUILD="$build") \
    >"$work/make.log" 2>&1; then
    echo "make uninstall with another PREFIX than the install's went on:"
    cat "$work/make.log"
    exit 1
fi
if [ ! -x "$prefix/bin/fastikal" ] || ! grep -q "PREFIX=$work/elsewhere" "$work/make.log"; then
    echo "make uninstall with another PREFIX removed the program or did not say why:"
    cat "$work/make.log"
    exit 1
fi
make_in_source uninstall PREFIX="$prefix"
tree "$prefix" >"$work/after"
printf '%s\n' ./bin ./share ./share/doc ./share/man ./share/man/man1 >"$work/expected"
if ! diff "$work/expected" "$work/after"; then
    echo "make uninstall without a DESTDIR left (>) or removed (<) folders"
    exit 1
fi
