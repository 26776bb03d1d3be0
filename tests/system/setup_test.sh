#!/bin/sh
# With a tool hidden from PATH and as a user who is not root, the set-up
# step names its package, under what cannot go on without it or under what
# only makes tests skip, with the one command that installs it, and stops
# only for what the build asked for cannot do without; `make run` says so
# before anything is built. The list at the end of `make test` names every
# test that the missing tool made skip, with the reason the test gave and
# the package that would run it.
# Usage: setup_test.sh SOURCE_DIR TESTS_BINARY
set -eu
source="$1"
tests_binary="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

# hide NAME...: a PATH of links to every command on PATH but the NAMEs,
# left in $hidden_path.
hide() {
    dir="$work/path-$(echo "$*" | tr ' ' '-')"
    rm -rf "$dir"
    mkdir "$dir"
    echo "$PATH" | tr ':' '\n' >"$work/path-dirs"
    while IFS= read -r folder; do
        # The first folder's command wins, as on PATH.
        [ -d "$folder" ] && ln -s "$folder"/* "$dir/" 2>/dev/null || true
    done <"$work/path-dirs"
    for name in "$@"; do rm -f "$dir/$name"; done
    hidden_path="$dir"
}

# As a user who is not root, who is only told what to install.
as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
    else
        "$@"
    fi
}

# The heading of the list that names the package: the last line above it
# that is not itself a package's line.
heading_of() {
    awk -v line="  $1 ($2): " 'index($0, line) == 1 { print heading; exit }
                                 !/^  / { heading = $0 }' "$work/out"
}

# Whether the command that the set-up gives installs the package.
installs() {
    command=$(sed -n 's/^install them with: //p' "$work/out")
    case " $command " in
    *"sudo apt-get install"*" $1 "*) return 0 ;;
    *) return 1 ;;
    esac
}

# The set-up step: tool hidden, whether CI runs it, the groups asked for,
# the status it must end with, the package it must name and the list it is
# in (needed, or skip: the tests that need it skip); "-" as the package for
# a step that must say nothing.
while read -r tool ci groups status package list; do
    [ "$ci" = - ] && ci=
    hide "$tool"
    got=0
    as_user env -u CI ${ci:+CI=$ci} PATH="$hidden_path" "$source/tools/install-deps.sh" \
        $(echo "$groups" | tr , ' ') >"$work/out" 2>&1 || got=$?
    case "$list" in
    needed) heading="needed and not installed (package (what shows it): what needs it):" ;;
    skip) heading="not installed, so the tests that need them skip (package (what shows it): what needs it):" ;;
    *) heading= ;;
    esac
    if [ "$package" = - ]; then
        [ "$got" -eq "$status" ] && [ ! -s "$work/out" ] && continue
    elif [ "$got" -eq "$status" ] && [ "$(heading_of "$package" "$tool")" = "$heading" ] &&
        installs "$package"; then
        continue
    fi
    echo "with $tool hidden${ci:+ in CI}, for $groups the set-up ended with $got, not $status, and said:"
    cat "$work/out"
    exit 1
done <<'CASES'
lintian - test 0 lintian skip
rpmbuild - test 0 rpm skip
qemu-aarch64 - test 0 qemu-user skip
aarch64-linux-gnu-g++ - test 0 g++-aarch64-linux-gnu skip
tmux - test 0 tmux skip
tmux true test 1 tmux needed
cmake - test 1 cmake needed
clang++ - test 1 clang needed
g++ - test 1 g++ needed
cmake - release 1 cmake needed
tmux - release 0 - -
rpmbuild - release 0 - -
rpmbuild - release,rpm 1 rpm needed
aarch64-linux-gnu-g++ - arm64 1 g++-aarch64-linux-gnu needed
CASES

# `make run` and `make package` without what they build with: the packages
# and the command on standard error before anything is built, nothing on
# standard output, and a failure.
while read -r tool target package; do
    hide "$tool"
    got=0
    (cd "$source" && as_user env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL PATH="$hidden_path" \
        make $target ARGS=03-05-2024 BUILD="$work/build" >"$work/stdout" 2>"$work/out") || got=$?
    if [ "$got" -eq 0 ] || [ -s "$work/stdout" ] || [ -e "$work/build" ] ||
        [ "$(heading_of "$package" "$tool")" != "needed and not installed (package (what shows it): what needs it):" ] ||
        ! installs "$package"; then
        echo "make $target with $tool hidden ended with $got and said:"
        cat "$work/stdout" "$work/out"
        exit 1
    fi
done <<'CASES'
cmake run cmake
clang++ run clang
rpmbuild package rpm
CASES

# The README's install lines name every package that a target cannot go
# on without, so that a user who installs them sees only skips.
grep '^sudo apt-get install ' "$source/README.md" | tr ' ' '\n' >"$work/readme-packages"
"$source/tools/install-deps.sh" --table | while read -r package probe group; do
    [ "$group" != - ] || continue
    if ! grep -qxF -- "$package" "$work/readme-packages"; then
        echo "the README's install lines lack $package ($group)"
        exit 1
    fi
done

# The list at the end: a scratch suite of real tests under a PATH without
# tmux and without the mingw-w64 objdump, and one test that runs.
hide tmux x86_64-w64-mingw32-objdump
mkdir "$work/suite"
cat >"$work/suite/CMakeLists.txt" <<SUITE
cmake_minimum_required(VERSION 3.25)
project(hidden_tools NONE)
enable_testing()
add_test(NAME screen COMMAND "$tests_binary" --gtest_filter=Terminal.*)
set_tests_properties(screen PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")
add_test(NAME imports COMMAND "$source/tests/system/windows_imports_test.sh" /dev/null)
set_tests_properties(imports PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME runs COMMAND "$tests_binary" --gtest_filter=HelpAndVersion.*)
set_tests_properties(screen imports runs PROPERTIES ENVIRONMENT "PATH=$hidden_path")
SUITE
cmake -S "$work/suite" -B "$work/suite/build" >/dev/null
(cd "$work/suite/build" && ctest --output-junit tests.xml >/dev/null) || true
"$source/tools/skipped-tests.sh" "$work/suite/build/tests.xml" >"$work/list"
printf '%s\n' "2 tests skipped:" "  screen: no tmux (package tmux)" \
    "  imports: no x86_64-w64-mingw32-objdump (package binutils-mingw-w64-x86-64)" >"$work/expected"
if ! diff "$work/expected" "$work/list"; then
    echo "the list of skipped tests (< expected, > listed)"
    exit 1
fi
