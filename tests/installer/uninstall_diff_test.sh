#!/usr/bin/env bash
# The uninstaller takes away everything the installer did and nothing else:
# on a customer's PC with the maker's installation (no Firefox), the
# registry (HKLM and HKCU, both views, exported by Wine's regedit) and the
# file list of drive C: are the same before the installation and after two
# installations and one uninstallation.
#   uninstall_diff_test.sh OUT_DIR [--no-csp]
# --no-csp: a Chinese PC (code page 936) where the maker's CSP is not
# registered, so the installer takes a folder of its own, which must go
# again, and writes its name in Chinese.
# Needs SB_BUILD (the build folder whose package/ holds the installer).
set -uo pipefail
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"
out=$1 no_csp=${2:-}
rm -rf "$out" && mkdir -p "$out"
. "$SB_ROOT/tests/installer/installer_lib.sh"
[ -f "$installer" ] || { echo "no installer: scripts/package --test makes $installer"; exit 1; }

display='QJBANK USB key client (SignBridge)'
if [ -n "$no_csp" ]; then
  export LC_ALL=zh_CN.UTF-8
  display='QJBANK USB Key 客户端 (SignBridge)'
fi
fresh_pc "diff${no_csp:+-no-csp}"
trap done_pc EXIT
if [ -n "$no_csp" ]; then
  for key in 'HKLM\SOFTWARE' 'HKLM\SOFTWARE\WOW6432Node'; do
    wine64 reg delete "$key"'\Microsoft\Cryptography\Defaults\Provider\'"$csp" /f >/dev/null 2>&1 ||
      fail "cannot remove the CSP's registration below $key"
  done
  product_win='C:\Program Files (x86)\QJBANK SignBridge'
fi

# Left out of the comparison: what Wine rewrites at each session's start
# (the display adapter's keys, with new GUIDs and driver dates; the
# services' session counter), and the temporary folders: the uninstaller
# runs from a copy of itself there, which Wine deletes at the next start
# but leaves its empty folder.
churn_keys='^\[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\(ServiceCurrent|Video|Class\\\{4D36E968-E325-11CE-BFC1-08002BE10318\})'
churn_files=' \./(users/[^/]+/Temp|windows/temp)(/|$)'
snapshot() { # name
  local hive
  for hive in HKEY_LOCAL_MACHINE HKEY_CURRENT_USER; do
    wine64 regedit /E "Z:$out/$1-$hive.reg" "$hive" </dev/null >/dev/null 2>&1
    iconv -f UTF-16LE -t UTF-8 "$out/$1-$hive.reg" | tr -d '\r' |
      churn=$churn_keys awk '/^\[/ {skip = ($0 ~ ENVIRON["churn"])} !skip' >"$out/$1-$hive.txt"
    [ -s "$out/$1-$hive.txt" ] || fail "$1: regedit exported nothing for $hive"
  done
  (cd "$WINEPREFIX/drive_c" && find . -printf '%y %s %p\n') | grep -Ev "$churn_files" | sort -k3 >"$out/$1-files.txt"
}
differs() { # a b: the differences as one summary line, or nothing
  local name d
  for name in HKEY_LOCAL_MACHINE.txt HKEY_CURRENT_USER.txt files.txt; do
    d=$(diff "$out/$1-$name" "$out/$2-$name" | grep '^[<>]' | head -n 5)
    [ -n "$d" ] && printf '%s: %s\n' "$name" "$d"
  done
}

snapshot before
install || fail "first silent install exited $?"
snapshot installed
install || fail "second silent install exited $?"
# The comparison can see the installer's work at all.
[ -n "$(differs before installed)" ] || fail "an installation changed nothing that the snapshots show"
grep -qF "\"InstallLocation\"=\"${product_win//\\/\\\\}\"" "$out/installed-HKEY_LOCAL_MACHINE.txt" ||
  fail "not installed into $product_win"
grep -qxF "\"DisplayName\"=\"$display\"" "$out/installed-HKEY_LOCAL_MACHINE.txt" ||
  fail "the Programs list does not name it '$display'"
uninstall || fail "silent uninstall exited $?"
snapshot after
left=$(differs before after)
[ -z "$left" ] || fail "left behind or changed by installing twice and uninstalling once:"$'\n'"$left"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s); snapshots in $out, prefix kept: $WINEPREFIX"
  exit 1
fi
done_pc
rm -rf "$WINEPREFIX"
echo "two installations and one uninstallation leave the registry and drive C: as they were"
