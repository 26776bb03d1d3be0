#!/bin/sh
# `make package` builds a Debian and an RPM package that hold the same files,
# that lintian and rpmlint pass with no error or warning but those the
# packaging states as deliberate, and whose program runs once unpacked into a
# temporary root. A missing packaging tool skips only its own part, with a
# message, and the test then ends as skipped.
# Usage: package_test.sh SOURCE_DIR SCRATCH_BUILD_DIR VERSION
set -eu
source="$1"
build="$2"
version="$3"
. "$source/tests/system/installed_checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
skipped=0
have() { command -v "$1" >/dev/null 2>&1; }
skip() {
    echo "skipped: $1"
    skipped=1
}
# As a user types it in the source tree, not as a sub-make of `make test`.
make_in_source() {
    if ! (cd "$source" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make "$@" BUILD="$build") >"$work/make.log" 2>&1; then
        echo "make $* failed:"
        cat "$work/make.log"
        exit 1
    fi
}
# Fails on any error or warning line that the linter printed.
expect_clean() {
    linter="$1"
    shift
    status=0
    "$@" >"$work/lint.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || grep -E '(^|: )[EW]: ' "$work/lint.log" >/dev/null; then
        echo "$linter reports (status $status):"
        cat "$work/lint.log"
        exit 1
    fi
}
# The files (not the directories) that an unpacked tree holds.
files_of() { (cd "$1" && find . -type f | sort); }

rm -f "$build"/release/*.deb "$build"/release/*.rpm
if have rpmbuild; then
    make_in_source package
    # A static program has no dependencies, and make package says nothing
    # that reads as a fault about it.
    if grep -E '^(-- CPACK_DEBIAN_PACKAGE_DEPENDS|CMake Warning)' "$work/make.log"; then
        echo "make package warned"
        exit 1
    fi
else
    skip "rpmbuild is not installed (package rpm): no RPM package"
    make_in_source build
    (cd "$build/release" && cpack -G DEB) >"$work/cpack.log" 2>&1
fi

deb=$(ls "$build"/release/fastikal_*.deb)
test "$(dpkg-deb -f "$deb" Version)" = "$version"
test -z "$(dpkg-deb -f "$deb" Depends)"
if have lintian; then
    expect_clean lintian lintian --fail-on error,warning "$deb"
else
    skip "lintian is not installed"
fi
dpkg-deb -x "$deb" "$work/deb"
check_installed "$work/deb/usr" "$version" "$work"
# What lintian is told stays in the Debian package.
test -f "$work/deb/usr/share/lintian/overrides/fastikal"
files_of "$work/deb" | grep -v '^\./usr/share/lintian/' >"$work/deb.files"

if have rpmbuild; then
    rpm=$(ls "$build"/release/fastikal-*.rpm)
    test "$(rpm -qp --queryformat '%{VERSION}' "$rpm")" = "$version"
    if have rpmlint; then
        expect_clean rpmlint rpmlint -c "$source/packaging/rpmlint.toml" "$rpm"
    else
        skip "rpmlint is not installed"
    fi
    mkdir "$work/rpm"
    rpm2cpio "$rpm" | (cd "$work/rpm" && cpio -idm --quiet)
    check_installed "$work/rpm/usr" "$version" "$work"
    # rpm's own links from the build id to the program aside.
    files_of "$work/rpm" | grep -v '^\./usr/lib/\.build-id/' >"$work/rpm.files"
    if ! diff "$work/deb.files" "$work/rpm.files"; then
        echo "the packages hold different files (< deb, > rpm)"
        exit 1
    fi
fi

if [ "$skipped" -ne 0 ]; then
    # CI installs every tool, so there a skip hides a fault of its setup.
    if [ "${CI:-}" = true ]; then
        echo "a packaging tool is missing in CI"
        exit 1
    fi
    exit 77
fi
