#!/usr/bin/env bash
# Checks that a deliverable DLL exports exactly the given names and imports
# Windows system DLLs only (its C and C++ runtimes linked in statically).
#   check_dll_surface.sh [--no-sockets] <objdump> <dll> <export names...>
# --no-sockets: a release build talks to hardware only, so no socket library.
set -euo pipefail
sockets='|ws2_32'
if [ "${1:-}" = "--no-sockets" ]; then sockets=''; shift; fi
objdump=$1 dll=$2; shift 2
[ -f "$dll" ] || { echo "missing: $dll"; exit 1; }
dump=$("$objdump" -p "$dll")

exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/{//!p}' <<<"$dump" |
          sed -n 's/^[[:space:]]*\[[^]]*\] //p' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$exports" != "$expected" ]; then
  echo "exports differ:"; diff <(echo "$expected") <(echo "$exports") || true
  exit 1
fi

allowed="^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|msvcrt|setupapi|hid|crypt32|comctl32|comdlg32|shlwapi|version${sockets})\.dll$"
status=0
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | tr 'A-Z' 'a-z' | sort -u)
for name in $imports; do
  grep -qE "$allowed" <<<"$name" || { echo "imports a DLL it may not: $name"; status=1; }
done
[ $status -eq 0 ] && echo "$(basename "$dll"): exports $(echo $exports); imports $(echo $imports)"
exit $status
