#!/usr/bin/env bash
# The Windows program stands alone: it imports only DLLs that every Windows
# has (the kernel and the system's C library), none of the compiler's own
# (libstdc++, libgcc, winpthread), so that fastikal.exe runs by itself.
# Usage: windows_imports_test.sh FASTIKAL_EXE
set -euo pipefail
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null 2>&1 || { echo "no $objdump"; exit 77; }
imports=$("$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
echo "imports: $(echo $imports)"
[ -n "$imports" ] || { echo "no imports read"; exit 1; }
unexpected=$(echo "$imports" | grep -viE '^(kernel32|msvcrt)\.dll$' || true)
if [ -n "$unexpected" ]; then
    echo "imports beyond the system's own: $unexpected"
    exit 1
fi
