#!/usr/bin/env bash
# The product's folders include nothing of the simulator or the test rig:
# the arrow runs from keysim/ and testrig/ to the product, never back.
set -euo pipefail
root=$1
found=$(grep -rnE '#include[[:space:]]+"(keysim|testrig|tests)/' \
  "$root/common" "$root/keydevice" "$root/signbridge" "$root/keyinfocom" \
  $(for d in certsign pinui nssenv envcheck foxregtool; do [ -d "$root/$d" ] && echo "$root/$d"; done) || true)
if [ -n "$found" ]; then
  echo "product sources include the simulator or the test rig:"
  echo "$found"
  exit 1
fi
# And no product CMake file names a simulator target.
cmake_found=$(grep -rnE '^[^#]*\bkeysim[a-z_]*\b' --include=CMakeLists.txt \
  "$root/common" "$root/keydevice" "$root/signbridge" "$root/keyinfocom" || true)
if [ -n "$cmake_found" ]; then
  echo "product build files name a simulator target:"
  echo "$cmake_found"
  exit 1
fi
echo "layering ok"
