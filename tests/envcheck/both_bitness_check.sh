#!/usr/bin/env bash
# The environment check through the 32-bit and the 64-bit SignBridge on one
# provisioned PC with one key: each DriverInfo index must answer the same in
# both processors' processes (registry views, system folders and the key are
# reached through WoW64 in the one), and the installation (index 2) and the
# key (1, 4, 5) must be found.
#   both_bitness_check.sh WIN64_BIN WIN32_BIN NATIVE_TREE PORT_FILE
set -euo pipefail
bin64=$1 bin32=$2 native=$3 port_file=$4
export KEYSIM_BENCH=envcheck_both_bitness
ctl() { "$native/keysim/ctl/keysimctl" --port-file "$port_file" --bench "$KEYSIM_BENCH" "$@"; }
ctl reset >/dev/null
ctl add personalised hid >/dev/null
export KEYSIM_PORT_FILE="Z:$port_file"
indexes=(1 2 3 4 5 6 7 8 9 13)
check() { (cd "$1" && wine SignBridgeDemo.exe check "${indexes[@]}" </dev/null 2>/dev/null | tr -d '\r'); }
answers64=$(check "$bin64")
answers32=$(check "$bin32")
echo "64-bit:"; echo "$answers64"
echo "32-bit:"; echo "$answers32"
[ "$(wc -l <<<"$answers64")" -eq "${#indexes[@]}" ] || { echo "the 64-bit host did not answer every index"; exit 1; }
[ "$answers64" = "$answers32" ] || { echo "the two processors' SignBridge answer differently"; exit 1; }
grep -qx "2 0 Zorvane Cobaltrix CSP V5.0 For QJBANK" <<<"$answers64" || { echo "index 2: installation not found"; exit 1; }
grep -qx "1 0 " <<<"$answers64" && grep -qx "4 0 " <<<"$answers64" || { echo "index 1/4: key not found"; exit 1; }
grep -qE "^5 0 .+" <<<"$answers64" || { echo "index 5: no serial number"; exit 1; }
echo "both processors' SignBridge give the same ${#indexes[@]} answers"
