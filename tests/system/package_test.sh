#!/bin/sh
# `make package` builds, for amd64, arm64 and armhf, a Debian and an RPM
# package that hold the same files, that name that architecture and hold a
# program for its processor, that lintian and rpmlint pass with no error or
# warning but those the packaging states as deliberate, and whose program
# runs once unpacked into a temporary root (under qemu for ARM). A missing
# packaging tool skips only its own part, with a message, and the test then
# ends as skipped.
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

# One package of each format per processor, each in that processor's build:
# build folder, Debian and RPM architecture, what `file` says of the
# program's machine, and the emulator that runs it here.
architectures="musl amd64 x86_64 x86-64 -
musl-aarch64 arm64 aarch64 aarch64 qemu-aarch64
musl-armhf armhf armv7hl ARM,_EABI5 qemu-arm"

for folder in musl musl-aarch64 musl-armhf; do
    rm -f "$build/$folder"/*.deb "$build/$folder"/*.rpm
done
# amd64 always; an ARM processor when what builds its program is here.
targets=package-amd64
for arch in arm64 armhf; do
    lacking=$("$source/tools/install-deps.sh" --missing "$arch")
    if [ -z "$lacking" ]; then
        targets="$targets package-$arch"
    else
        skip "no $arch packages: $lacking not installed"
    fi
done
if have rpmbuild; then
    make_in_source $targets
    # A static program has no dependencies, and make package says nothing
    # that reads as a fault about it.
    if grep -E '^(-- CPACK_DEBIAN_PACKAGE_DEPENDS|CMake Warning)' "$work/make.log"; then
        echo "make package warned"
        exit 1
    fi
else
    skip "no rpmbuild: no RPM package"
    make_in_source $targets CPACK_ONLY="-G DEB"
fi

# The program's machine as `file` names it (underscores for blanks).
expect_machine() {
    description=$(file -b "$1")
    case "$description" in
    *"$(echo "$2" | tr _ ' ')"*) ;;
    *)
        echo "$1 is not a $2 program: $description"
        exit 1
        ;;
    esac
}

while read -r folder deb_arch rpm_arch machine emulator; do
    [ "$emulator" != - ] || emulator=
    # A processor whose program could not be built here was skipped above.
    case " $targets " in
    *" package-$deb_arch "*) ;;
    *) continue ;;
    esac
    if [ -n "$emulator" ] && ! have "$emulator"; then
        skip "no $emulator to run the $deb_arch program with"
        continue
    fi
    deb=$(ls "$build/$folder"/fastikal_*.deb)
    test "$deb" = "$build/$folder/fastikal_${version}_$deb_arch.deb"
    test "$(dpkg-deb -f "$deb" Version)" = "$version"
    test "$(dpkg-deb -f "$deb" Architecture)" = "$deb_arch"
    test -z "$(dpkg-deb -f "$deb" Depends)"
    test -n "$(dpkg-deb -f "$deb" Homepage)"
    if have lintian; then
        expect_clean lintian lintian --fail-on error,warning "$deb"
    fi
    rm -rf "$work/deb" "$work/rpm"
    dpkg-deb -x "$deb" "$work/deb"
    expect_machine "$work/deb/usr/bin/fastikal" "$machine"
    check_installed "$work/deb/usr" "$version" "$work" $emulator
    # What lintian is told stays in the Debian package.
    test -f "$work/deb/usr/share/lintian/overrides/fastikal"
    files_of "$work/deb" | grep -v '^\./usr/share/lintian/' >"$work/deb.files"

    if have rpmbuild; then
        rpm=$(ls "$build/$folder"/fastikal-*.rpm)
        test "$(rpm -qp --queryformat '%{VERSION}' "$rpm")" = "$version"
        test "$(rpm -qp --queryformat '%{ARCH}' "$rpm")" = "$rpm_arch"
        # The project's own changelog, its newest entry this version's.
        rpm -qp --changelog "$rpm" >"$work/rpm.changelog"
        if ! head -n 1 "$work/rpm.changelog" | grep -q " - $version-1\$" ||
            grep -q 'Changelog file' "$work/rpm.changelog"; then
            echo "the $rpm_arch package's changelog is not the project's:"
            head -n 5 "$work/rpm.changelog"
            exit 1
        fi
        if have rpmlint; then
            expect_clean rpmlint rpmlint -c "$source/packaging/rpmlint.toml" "$rpm"
        fi
        mkdir "$work/rpm"
        rpm2cpio "$rpm" | (cd "$work/rpm" && cpio -idm --quiet)
        expect_machine "$work/rpm/usr/bin/fastikal" "$machine"
        check_installed "$work/rpm/usr" "$version" "$work" $emulator
        # rpm's own links from the build id to the program aside.
        files_of "$work/rpm" | grep -v '^\./usr/lib/\.build-id/' >"$work/rpm.files"
        if ! diff "$work/deb.files" "$work/rpm.files"; then
            echo "the $deb_arch packages hold different files (< deb, > rpm)"
            exit 1
        fi
    fi
done <<EOF
$architectures
EOF
have lintian || skip "no lintian: the .deb packages were not linted"
have rpmbuild && ! have rpmlint && skip "no rpmlint: the .rpm packages were not linted"

if [ "$skipped" -ne 0 ]; then
    # CI installs every tool, so there a skip hides a fault of its setup.
    if [ "${CI:-}" = true ]; then
        echo "a packaging tool is missing in CI"
        exit 1
    fi
    exit 77
fi
