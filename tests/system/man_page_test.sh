#!/bin/sh
# The manual page renders without a single groff warning, on the typesetter
# and on a terminal.
set -eu
page="$1/man/fastikal.1"
for device in ps utf8; do
    warnings=$(groff -man -ww -z -T"$device" "$page" 2>&1)
    if [ -n "$warnings" ]; then
        printf 'groff -T%s warns:\n%s\n' "$device" "$warnings"
        exit 1
    fi
done
