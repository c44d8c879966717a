#!/usr/bin/env bash
# KeyInfoCom.dll exports exactly the four COM server entry points and
# imports Windows system DLLs only (runtime libraries linked statically).
#   dll_surface_test.sh <objdump> <KeyInfoCom.dll>
set -uo pipefail
objdump=$1
dll=$2
headers=$("$objdump" -p "$dll") || { echo "FAIL: objdump could not read $dll"; exit 1; }

failures=0
imports=$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || { echo "FAIL: no imports found"; failures=$((failures + 1)); }
for name in $imports; do
  case $name in
    kernel32.dll | advapi32.dll | ole32.dll | oleaut32.dll | user32.dll | msvcrt.dll) ;;
    *) echo "FAIL: imports $name"; failures=$((failures + 1)) ;;
  esac
done

exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | sed -n 's/^\t\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
want="DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer "
[ "$exports" = "$want" ] || { echo "FAIL: exports '$exports', not '$want'"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "imports: $(tr '\n' ' ' <<<"$imports")"
echo "exports: $exports"
