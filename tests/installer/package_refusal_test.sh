#!/usr/bin/env bash
# scripts/package makes no customer's installer without the bank's CA
# certificate 2: no file, a missing file, and the test rig's stand-in in its
# place are each refused with a non-zero exit, and no installer is written.
#   package_refusal_test.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SB_BUILD=$work/build
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# case: CA-2 file|expected refusal line ("" when the build itself refuses)
cases=(
  "|scripts/package: refused: a customer's installer needs the bank's CA certificate 2"
  "$work/no-such-file.cer|scripts/package: refused: a customer's installer needs the bank's CA certificate 2"
  "$root/testrig/ca/cfca-cs-oca11.STAND-IN.pem|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r ca2 line <<<"$entry"
  SB_CA_CERT2_FILE=$ca2 bash "$root/scripts/package" >"$work/out" 2>"$work/err"
  code=$?
  [ "$code" -ne 0 ] || fail "CA-2 file '$ca2': exit 0"
  if [ -n "$line" ]; then
    [ "$(wc -l <"$work/err")" = 1 ] && [[ "$(cat "$work/err")" == "$line"* ]] ||
      fail "CA-2 file '$ca2': said [$(cat "$work/err")]"
  else
    grep -q '79:14:C2:23:30:B9:10:23:45:5B:6F:79:FA:6B:57:24:F7:00:2F:6F\|fingerprint' "$work/err" ||
      fail "CA-2 file '$ca2': refused for another reason: $(tail -n 3 "$work/err")"
  fi
  [ -z "$(ls "$SB_BUILD/package/"*.exe 2>/dev/null)" ] || fail "CA-2 file '$ca2': an installer was written"
done
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "customer's installer refused without the bank's CA certificate 2 (${#cases[@]} cases)"
