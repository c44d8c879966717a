#!/usr/bin/env bash
# codesign_check.sh SOURCE_ROOT FILE...
# Signs a copy of each file with scripts/sign (a fresh test certificate of
# its own), then: osslsigncode verifies each against the test root; the same
# file with one byte changed after signing, and the file unsigned, fail.
set -uo pipefail
root=$1; shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SB_BUILD=$work/build
unset SB_SIGN_PKCS12 SB_SIGN_TIMESTAMP
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
verify() { osslsigncode verify -CAfile "$SB_BUILD/codesign/test-root.pem" -in "$1" >"$work/verify.txt" 2>&1; }

copies=()
for file in "$@"; do
  [ -f "$file" ] || { fail "missing $file (scripts/build makes it)"; continue; }
  copy=$work/$(basename "$file")
  cp "$file" "$copy"
  copies+=("$copy")
  verify "$copy" && fail "$(basename "$file") verifies before it is signed"
done
((${#copies[@]})) || exit 1
bash "$root/scripts/sign" "${copies[@]}" || fail "scripts/sign"

for copy in "${copies[@]}"; do
  name=$(basename "$copy")
  if verify "$copy"; then
    grep -q "SignBridge test signer" "$work/verify.txt" || fail "$name: not signed by the test signer"
    grep -qi "sha256" "$work/verify.txt" || fail "$name: not a SHA-256 signature"
  else
    fail "$name: signature does not verify: $(grep -i -m1 'fail\|error' "$work/verify.txt")"
  fi
  # One byte of code changed after signing: the page hash no longer matches.
  tampered=$work/tampered-$name
  cp "$copy" "$tampered"
  byte=$(od -An -tu1 -j 1100 -N1 "$tampered" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$tampered" bs=1 seek=1100 conv=notrunc 2>/dev/null
  verify "$tampered" && fail "$name: still verifies after a byte was changed"
done
echo "$((${#copies[@]})) files signed and verified; changed copies refused; $failures failure(s)"
[ "$failures" -eq 0 ]
