#!/bin/sh
# With a tool hidden from PATH, the set-up step of `make test` names its
# package and what needs it (and stops only when `make test` cannot pass
# without it), and the list at the end of `make test` names every test
# that the missing tool made skip, with the reason the test gave.
# Usage: setup_test.sh SOURCE_DIR TESTS_BINARY
set -eu
source="$1"
tests_binary="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# hide NAME...: a PATH of links to every command on PATH but the NAMEs,
# left in $hidden_path.
hide() {
    dir="$work/path-$(echo "$*" | tr ' ' '-')"
    mkdir "$dir"
    echo "$PATH" | tr ':' '\n' >"$work/path-dirs"
    while IFS= read -r folder; do
        # The first folder's command wins, as on PATH.
        [ -d "$folder" ] && ln -s "$folder"/* "$dir/" 2>/dev/null || true
    done <"$work/path-dirs"
    for name in "$@"; do rm -f "$dir/$name"; done
    hidden_path="$dir"
}

# The set-up step: tool hidden, whether CI runs it, the status it must end
# with and the package it must name.
while read -r tool ci status package; do
    [ "$ci" = - ] && ci=
    hide "$tool"
    got=0
    env -u CI ${ci:+CI=$ci} PATH="$hidden_path" "$source/tools/install-deps.sh" --check >"$work/out" 2>&1 || got=$?
    if [ "$got" -ne "$status" ] || ! grep -q "^  $package ($tool): " "$work/out" ||
        ! grep -q "^install them with: sudo apt-get install .*\b$package\b" "$work/out"; then
        echo "with $tool hidden${ci:+ in CI} the set-up ended with $got, not $status, and said:"
        cat "$work/out"
        exit 1
    fi
done <<'CASES'
lintian - 0 lintian
rpmbuild - 0 rpm
tmux true 1 tmux
cmake - 1 cmake
clang++ - 1 clang
CASES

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
printf '%s\n' "2 tests skipped:" "  screen: no tmux" "  imports: no x86_64-w64-mingw32-objdump" >"$work/expected"
if ! diff "$work/expected" "$work/list"; then
    echo "the list of skipped tests (< expected, > listed)"
    exit 1
fi
