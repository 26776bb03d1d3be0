#!/bin/sh
# A plain `cmake --install` into a temporary prefix installs what the
# packages hold: the program stripped, the manual and the changelog gzipped.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -eu
build="$1"
. "$2/tests/system/installed_checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
check_installed "$work/prefix" "$3" "$work"
