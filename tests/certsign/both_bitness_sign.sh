#!/usr/bin/env bash
# A 32-bit and a 64-bit host signing with one key at the same time: the key
# is enrolled (RSA-2048) through the 64-bit SignBridge, then both hosts sign
# ROUNDS documents each, concurrently, each through SignBridge of its own
# processor; OpenSSL must verify every signature against the issued
# certificate.
#   both_bitness_sign.sh WIN64_BIN WIN32_BIN NATIVE_TREE PORT_FILE OUT_DIR [ROUNDS]
set -euo pipefail
bin64=$1 bin32=$2 native=$3 port_file=$4 out=$5 rounds=${6:-12}
bankissue=$native/testrig/bankissue
export KEYSIM_BENCH=certsign_both_bitness
rm -rf "$out"
ctl() { "$native/keysim/ctl/keysimctl" --port-file "$port_file" --bench "$KEYSIM_BENCH" "$@"; }
ctl reset >/dev/null
ctl add personalised hid >/dev/null
export KEYSIM_PORT_FILE="Z:$port_file"
bin=$bin64
. "$(dirname "$0")/../../testrig/demo/enrol_sign.sh"
enrol_and_sign rsa2048 1 261 3 4E01 >/dev/null
[ "$failures" = 0 ] || { echo "enrolment failed"; exit 1; }

signer() { # bits, bin
  local bits=$1 dir=$2 i
  for i in $(seq 1 "$rounds"); do
    printf 'Order %s-%d: pay %d.00 CNY.\n' "$bits" "$i" "$i" >"$out/$bits-$i.doc"
    (cd "$dir" && wine SignBridgeDemo.exe sign 1 261 3 "Z:$out/$bits-$i.doc" "Z:$out/$bits-$i.sig.txt" \
      </dev/null >/dev/null 2>&1) || echo "$bits-bit host: CryptSign $i failed" >>"$out/errors.txt"
  done
}
signer 64 "$bin64" &
signer 32 "$bin32" &
wait
[ ! -s "$out/errors.txt" ] || { cat "$out/errors.txt"; exit 1; }

verified=0
for sig in "$out"/*.sig.txt; do
  base=${sig%.sig.txt}
  openssl base64 -d -A -in "$sig" -out "$base.p7s"
  verify_rsa_detached "$base.p7s" "$base.doc" "$out/rsa2048.ca.pem" 2>/dev/null ||
    { echo "OpenSSL rejects $(basename "$base")"; exit 1; }
  verified=$((verified + 1))
done
[ "$verified" -eq $((2 * rounds)) ] || { echo "$verified of $((2 * rounds)) signatures made"; exit 1; }
echo "$verified signatures, $rounds from each processor's SignBridge at the same time, verified by OpenSSL"
