#!/usr/bin/env bash
# The whole enrolment as the demo runs it, for one algorithm, on a key of
# its own bench: GetParam 5, bankissue, WriteParam, GetParam 4, 6, 7, 9,
# CryptSign, OpenSSL's verdict; then the same signature over altered data
# must be rejected. BIN holds SignBridge.dll and the host program of either
# processor; the key bench is named after OUT_DIR.
#   enrol_sign_e2e.sh rsa|sm2 BIN NATIVE_TREE PORT_FILE OUT_DIR
set -euo pipefail
algorithm=$1 bin=$2 native=$3 port_file=$4 out=$5
bankissue=$native/testrig/bankissue
export KEYSIM_BENCH=certsign_$(basename "$out")
rm -rf "$out"
ctl() { "$native/keysim/ctl/keysimctl" --port-file "$port_file" --bench "$KEYSIM_BENCH" "$@"; }
ctl reset >/dev/null
ctl add personalised hid >/dev/null
export KEYSIM_PORT_FILE="Z:$port_file"
. "$(dirname "$0")/../../testrig/demo/enrol_sign.sh"
case $algorithm in
  rsa) enrol_and_sign rsa2048 1 261 3 4E01 --pkcs7; verify_rsa rsa2048 ;;
  sm2) enrol_and_sign sm2 2 259 1 009C41; verify_sm2 sm2 ;;
esac
[ "$failures" = 0 ] || exit 1
printf 'x' >>"$out/document.txt"
if ( case $algorithm in rsa) verify_rsa rsa2048 ;; sm2) verify_sm2 sm2 ;; esac; [ "$failures" = 0 ] ) >/dev/null; then
  echo "a signature verifies over altered data"; exit 1
fi
echo "enrolled and signed with $algorithm; OpenSSL accepts the signature and rejects it over altered data"
