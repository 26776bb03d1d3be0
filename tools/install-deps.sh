#!/usr/bin/env bash
# What the build, the tests and CI need, each as the Debian package that
# holds it, found by a command it puts on PATH or a file it installs.
# Run before anything is built: by `make test` and .ci/run for everything,
# by `make`, `make run`, `make install` and `make package` for what that
# build needs. As root with apt-get it installs the packages that are
# missing, and only those; otherwise (or with --check) it names them, what
# they are for and the one command that installs them.
#
# Usage: tools/install-deps.sh [--check] [GROUP...]
#        tools/install-deps.sh --missing GROUP...   the missing packages
#        tools/install-deps.sh --table              package, probe, group
# GROUP is what is to be built:
#   test     (the default) `make test`: it cannot pass without the release
#            and test groups; anything else missing only makes the tests
#            that need it skip, and as root all of it is installed
#   release  `make`, `make run`, `make install`: the shipped program
#   rpm      the .rpm packages besides the .deb ones (`make package`)
#   arm64, armhf  the ARM programs and packages (`make package`)
#   all      everything, as CI has it
# Ends with status 1 when something that cannot be done without is
# missing (in CI, with CI=true, anything at all), else 0.
set -euo pipefail

# package, probe (a command, or an absolute path that may hold a *), what
# needs it. A use that starts with a group's name and a colon puts the
# package into that group; any other use is a test's or a target's own
# (the tests skip without it). The windows packages are installed without
# the packages they only recommend.
table() {
    cat <<'EOF'
cmake                       cmake                     release: the build
ninja-build                 ninja                     release: the build
make                        make                      release: the build
gzip                        gzip                      release: the installed manual and changelog
gcc                         gcc                       release: the linker and libgcc of the shipped program
clang                       clang++                   release: the shipped (musl) program; make warnings, make fuzz
libc++-14-dev               /usr/lib/llvm-14/include/c++/v1/vector  release: the shipped (musl) program, libc++'s headers
musl-dev                    /usr/lib/x86_64-linux-musl/libc.a  release: the shipped (musl) program
g++                         g++                       test: the tests' build
libgtest-dev                /usr/include/gtest/gtest.h  test: the tests' build
libgmock-dev                /usr/include/gmock/gmock.h  test: the tests' build
file                        file                      test: the install and packages tests
groff-base                  groff                     test: the manual page and install tests
tmux                        tmux                      the screen tests in a tmux pane
strace                      strace                    the failed-write and slowed-call tests
xvfb                        Xvfb                      the xterm test (a virtual X server)
xterm                       xterm                     the xterm test
xdotool                     xdotool                   the xterm test (typing, reading the screen back)
stress-ng                   stress-ng                 make stress STRESSLOAD=N: the random signals on a busy machine
faketime                    faketime                  the tests that set the clock
rpm                         rpmbuild                  rpm: make package (.rpm)
dpkg-dev                    dpkg-shlibdeps            the packages test (.deb)
lintian                     lintian                   the packages test (.deb)
rpmlint                     rpmlint                   the packages test (.rpm)
rpm2cpio                    rpm2cpio                  the packages test (.rpm)
cpio                        cpio                      the packages test (.rpm)
libgmp-dev                  /usr/include/*/gmp.h      the number reader's tests against exact values
libbenchmark-dev            /usr/include/benchmark/benchmark.h  make bench, make warnings
clang-format                clang-format              make lint
clang-tidy                  run-clang-tidy            make lint
libclang-rt-14-dev          /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a  make fuzz
musl-tools                  musl-gcc                  bench/startup.sh: the static musl C floor
musl-dev:arm64              /usr/lib/aarch64-linux-musl/libc.a  arm64: the arm64 musl program and package
musl-dev:armhf              /usr/lib/arm-linux-musleabihf/libc.a  armhf: the armhf musl program and package
g++-aarch64-linux-gnu       aarch64-linux-gnu-g++     arm64: the arm64 package's link; the aarch64 cross build
g++-arm-linux-gnueabihf     arm-linux-gnueabihf-g++   armhf: the armhf package's link; the armhf cross build
g++-s390x-linux-gnu         s390x-linux-gnu-g++       the s390x cross build
qemu-user                   qemu-aarch64              the ARM packages' programs run; the cross builds' tests
googletest                  /usr/src/googletest/CMakeLists.txt  the cross builds' tests
g++-mingw-w64-x86-64-posix  x86_64-w64-mingw32-g++-posix  windows: the Windows build
binutils-mingw-w64-x86-64   x86_64-w64-mingw32-objdump  windows: the Windows imports and zip tests
wine                        wine                      windows: the Windows tests
wine64                      /usr/lib/wine/wine64      windows: the Windows tests
zip                         zip                       windows: the Windows zip test
EOF
}

present() {
    local probe="$1" match
    if [ "${probe#/}" = "$probe" ]; then
        command -v "$probe" >/dev/null 2>&1
        return
    fi
    for match in $probe; do
        [ -e "$match" ] && return 0
    done
    return 1
}

# The group a use puts its package into, "" for a test's own.
group_of() {
    case "$1" in
    release:* | test:* | rpm:* | arm64:* | armhf:*) echo "${1%%:*}" ;;
    *) echo "" ;;
    esac
}

check_only=0
case "${1:-}" in
--table)
    table | while read -r package probe use; do echo "$package $probe $(group_of "$use" | sed 's/^$/-/')"; done
    exit 0
    ;;
--missing) check_only=2 && shift ;;
--check) check_only=1 && shift ;;
esac
[ "$#" -gt 0 ] || set -- test
[ "${CI:-}" = true ] && set -- all
# The groups that must be there; with test, all the rest is wanted too.
needed=" $* " wanted=0
case "$needed" in
*" test "*) needed="$needed release " wanted=1 ;;
esac
case "$needed" in
*" all "*) needed=" release test rpm arm64 armhf " wanted=1 strict=1 ;;
esac
for group in arm64 armhf rpm; do
    case "$needed" in *" $group "*) needed="$needed release " ;; esac
done

# Fills the missing packages (all, those that must be there, and the two
# install lists: plain and without recommends) and their lines.
survey() {
    missing=() required=() required_for=() optional_for=() plain=() lean=()
    local package probe use group
    while read -r package probe use; do
        [ -n "$package" ] || continue
        group=$(group_of "$use")
        if [ -n "$group" ] && [ "${needed/ $group /}" != "$needed" ] || [ "${strict:-0}" = 1 ]; then
            present "$probe" && continue
            required+=("$package")
            required_for+=("$package ($probe): $use")
        elif [ "$wanted" -eq 1 ]; then
            present "$probe" && continue
            optional_for+=("$package ($probe): $use")
        else
            continue
        fi
        missing+=("$package")
        case "$use" in
        windows:*) lean+=("$package") ;;
        *) plain+=("$package") ;;
        esac
    done < <(table)
}

survey
if [ "$check_only" -eq 2 ]; then
    echo "${missing[*]}"
    exit 0
fi
[ "${#missing[@]}" -eq 0 ] && exit 0

# A package for another processor (name:arch) needs that architecture
# known to dpkg before the update; these are the ones not yet known.
foreign_architectures() {
    local package arch
    for package in "${missing[@]}"; do
        case "$package" in
        *:*)
            arch="${package##*:}"
            dpkg --print-foreign-architectures 2>/dev/null | grep -qx "$arch" || echo "$arch"
            ;;
        esac
    done | sort -u
}

if [ "$check_only" -eq 0 ] && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another build on the machine may hold the package lock for a while.
    apt=(apt-get -o DPkg::Lock::Timeout=600 -y -qq)
    for arch in $(foreign_architectures); do
        dpkg --add-architecture "$arch"
    done
    if "${apt[@]}" update &&
        { [ "${#plain[@]}" -eq 0 ] || "${apt[@]}" install "${plain[@]}"; } &&
        { [ "${#lean[@]}" -eq 0 ] || "${apt[@]}" install --no-install-recommends "${lean[@]}"; }; then
        survey
    else
        echo "apt-get could not install them"
    fi
    [ "${#missing[@]}" -eq 0 ] && exit 0
fi

if [ "${#required_for[@]}" -gt 0 ]; then
    echo "needed and not installed (package (what shows it): what needs it):"
    printf '  %s\n' "${required_for[@]}"
fi
if [ "${#optional_for[@]}" -gt 0 ]; then
    echo "not installed, so the tests that need them skip (package (what shows it): what needs it):"
    printf '  %s\n' "${optional_for[@]}"
fi
command="sudo apt-get install ${plain[*]}"
[ "${#lean[@]}" -eq 0 ] || command="$command && sudo apt-get install --no-install-recommends ${lean[*]}"
[ "${#plain[@]}" -gt 0 ] || command="sudo apt-get install --no-install-recommends ${lean[*]}"
architectures=$(foreign_architectures)
if [ -n "$architectures" ]; then
    command="sudo apt-get update && $command"
    for arch in $architectures; do
        command="sudo dpkg --add-architecture $arch && $command"
    done
fi
echo "install them with: $command"
[ "${#required[@]}" -eq 0 ] && exit 0
exit 1
