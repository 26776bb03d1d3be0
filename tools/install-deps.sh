#!/usr/bin/env bash
# What the build, the tests and CI need, each as the Debian package that
# holds it, found by a command it puts on PATH or a file it installs.
# Run by `make test` and by .ci/run before anything is built. As root with
# apt-get it installs the packages that are missing, and only those;
# otherwise (or with --check) it names them and what they are for.
# Ends with status 1 when `make test` cannot pass without what is missing
# (or, in CI, when anything is), else 0: a missing test tool only makes
# the tests that need it skip, and the end of `make test` lists those.
# Usage: tools/install-deps.sh [--check]
set -euo pipefail

check_only=0
[ "${1:-}" = --check ] && check_only=1

# package, probe (a command, or an absolute path that may hold a *), what
# needs it. A use that starts with "build" marks what `make test` cannot
# pass without (the shipped program is built on musl for three processors
# by the packages test, two of them run under qemu); the Windows group is
# installed without the packages it only recommends.
table() {
    cat <<'EOF'
cmake                       cmake                     build
ninja-build                 ninja                     build
g++                         g++                       build
make                        make                      build
gzip                        gzip                      build
libgtest-dev                /usr/include/gtest/gtest.h  build
libgmock-dev                /usr/include/gmock/gmock.h  build
tmux                        tmux                      the screen tests in a tmux pane
strace                      strace                    the failed-write and slowed-call tests
stress-ng                   stress-ng                 make stress STRESSLOAD=N: the random signals on a busy machine
faketime                    faketime                  the tests that set the clock
file                        file                      the install and packages tests
groff-base                  groff                     the manual page test
dpkg-dev                    dpkg-shlibdeps            the packages test (.deb)
lintian                     lintian                   the packages test (.deb)
rpm                         rpmbuild                  the packages test (.rpm)
rpmlint                     rpmlint                   the packages test (.rpm)
rpm2cpio                    rpm2cpio                  the packages test (.rpm)
cpio                        cpio                      the packages test (.rpm)
libbenchmark-dev            /usr/include/benchmark/benchmark.h  make bench, make warnings
clang                       clang++                   build: the shipped (musl) program; make warnings, make fuzz
clang-format                clang-format              make lint
clang-tidy                  run-clang-tidy            make lint
libclang-rt-14-dev          /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a  make fuzz
libc++-14-dev               /usr/lib/llvm-14/include/c++/v1/vector  build: the shipped (musl) program, libc++'s headers
musl-tools                  musl-gcc                  bench/startup.sh: the static musl C floor
musl-dev                    /usr/lib/x86_64-linux-musl/libc.a  build: the shipped (musl) program
musl-dev:arm64              /usr/lib/aarch64-linux-musl/libc.a  build: the arm64 musl program and package
musl-dev:armhf              /usr/lib/arm-linux-musleabihf/libc.a  build: the armhf musl program and package
g++-aarch64-linux-gnu       aarch64-linux-gnu-g++     build: the arm64 package's link; the aarch64 cross build
g++-arm-linux-gnueabihf     arm-linux-gnueabihf-g++   build: the armhf package's link; the armhf cross build
g++-s390x-linux-gnu         s390x-linux-gnu-g++       the s390x cross build
qemu-user                   qemu-aarch64              build: the ARM packages' programs run; the cross builds' tests
googletest                  /usr/src/googletest/CMakeLists.txt  the cross builds' tests
g++-mingw-w64-x86-64-posix  x86_64-w64-mingw32-g++-posix  windows: the Windows build
wine                        wine                      windows: the Windows tests
wine64                      /usr/lib/wine/wine64      windows: the Windows tests
zip                         zip                       windows: make package-windows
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

# Fills missing (packages), missing_for (their uses) and the two install
# lists from the table.
survey() {
    missing=() missing_for=() plain=() lean=()
    local package probe use
    while read -r package probe use; do
        [ -n "$package" ] || continue
        present "$probe" && continue
        missing+=("$package")
        missing_for+=("$package ($probe): $use")
        case "$use" in
        windows:*) lean+=("$package") ;;
        *) plain+=("$package") ;;
        esac
    done < <(table)
}

survey
[ "${#missing[@]}" -eq 0 ] && exit 0

if [ "$check_only" -eq 0 ] && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Another build on the machine may hold the package lock for a while.
    apt=(apt-get -o DPkg::Lock::Timeout=600 -y -qq)
    # A package for another processor (name:arch) needs that architecture
    # known to dpkg before the update.
    for package in "${missing[@]}"; do
        case "$package" in
        *:*)
            arch="${package##*:}"
            dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
            ;;
        esac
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

echo "not installed (package (what shows it): what needs it):"
printf '  %s\n' "${missing_for[@]}"
echo "install them with: sudo apt-get install ${missing[*]}"
for entry in "${missing_for[@]}"; do
    case "$entry" in
    *"): build"*) exit 1 ;;
    esac
done
[ "${CI:-}" = true ] && exit 1
exit 0
