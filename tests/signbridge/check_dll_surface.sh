#!/usr/bin/env bash
# Checks that a deliverable DLL exports exactly the given names and imports
# Windows system DLLs only.
#   check_dll_surface.sh <objdump> <dll> <export names...>
set -euo pipefail
objdump=$1 dll=$2; shift 2
dump=$("$objdump" -p "$dll")

exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/{//!p}' <<<"$dump" |
          sed -n 's/^[[:space:]]*\[[^]]*\] //p' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$exports" != "$expected" ]; then
  echo "exports differ:"; diff <(echo "$expected") <(echo "$exports") || true
  exit 1
fi

# Windows system DLLs (and the API sets they forward to); no MinGW runtime.
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|msvcrt|setupapi|hid|crypt32|comctl32|comdlg32|shlwapi|version|ws2_32|api-ms-win-.*)\.dll$'
status=0
while read -r name; do
  lower=$(tr 'A-Z' 'a-z' <<<"$name")
  if ! grep -qE "$allowed" <<<"$lower"; then
    echo "imports a non-system DLL: $name"; status=1
  fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
[ $status -eq 0 ] && echo "$(basename "$dll"): $(wc -l <<<"$exports") exports, system imports only"
exit $status
