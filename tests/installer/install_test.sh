#!/usr/bin/env bash
# The test installer on a customer's PC that has the maker's installation
# and a Firefox of the given processor: silent install, then what it installed is used the
# way the bank uses it and read back with tools of its own (objdump,
# osslsigncode, OpenSSL, reg, cscript, modutil, certutil); installed twice,
# uninstalled once.
#   install_test.sh WIN64_BIN WIN32_BIN NATIVE_TREE PORT_FILE OUT_DIR x64|x86
# Needs SB_BUILD (the build folder whose package/ holds the installer).
set -uo pipefail
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"
bin64=$1 bin32=$2 native=$3 port_file=$4 out=$5 firefox_arch=$6
rm -rf "$out"
# The enrolment helpers (they reset $failures, so they come first).
bin=$bin64 bankissue=$native/testrig/bankissue
. "$SB_ROOT/testrig/demo/enrol_sign.sh" >/dev/null
. "$SB_ROOT/tests/installer/installer_lib.sh"
[ -f "$installer" ] || { echo "no installer: scripts/package --test makes $installer"; exit 1; }
stage=$SB_BUILD/package/stage-test

export KEYSIM_BENCH=installer_sign_$firefox_arch
ctl() { "$native/keysim/ctl/keysimctl" --port-file "$port_file" --bench "$KEYSIM_BENCH" "$@"; }
ctl reset >/dev/null && ctl add personalised hid >/dev/null || { echo "keysimd not reachable"; exit 1; }
export KEYSIM_PORT_FILE="Z:$port_file"

fresh_pc "install-firefox-$firefox_arch"
trap done_pc EXIT
maker_files=$(cd "$product" && md5sum -- *)

# Firefox with its default profile, registered as its installer does for
# its processor; NSS's own root module of that processor stands for the
# maker's PKCS#11 library in that processor's system folder.
user=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -n 1)
firefox=$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Mozilla/Firefox
profile=$firefox/Profiles/inst.default-release
mkdir -p "$profile" && certutil -N --empty-password -d "sql:$profile" >/dev/null
printf '[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/inst.default-release\r\nDefault=1\r\n' \
  >"$firefox/profiles.ini"
if [ "$firefox_arch" = x64 ]; then
  wine64 reg add 'HKLM\SOFTWARE\Mozilla\Mozilla Firefox' /ve /d "115.0 (x64 en-US)" /f >/dev/null 2>&1
  cp "$bin64/Plugins/nssckbi.dll" "$WINEPREFIX/drive_c/windows/system32/ZUVEDAv.dll"
  module_path='C:\windows\system32\ZUVEDAv.dll'
else
  wine64 reg add 'HKLM\SOFTWARE\WOW6432Node\Mozilla\Mozilla Firefox' /ve /d "115.0 (x86 en-US)" /f >/dev/null 2>&1
  cp "$bin32/Plugins/nssckbi.dll" "$WINEPREFIX/drive_c/windows/syswow64/ZUVEDAv.dll"
  module_path='C:\windows\syswow64\ZUVEDAv.dll'
fi

install || fail "silent install exited $?"

# -- The layout: each file where it belongs, of its processor; nothing more
# than the package holds, and the maker's files as they were.
layout=(
  "KeyInfoCom.dll i386" "KeyInfoCom64.dll x86-64"
  "x64/SignBridge.dll x86-64" "x64/Plugins/FoxRegTool.exe x86-64" "x64/Plugins/nss3.dll x86-64"
  "x64/Plugins/softokn3.dll x86-64" "x64/Plugins/nspr4.dll x86-64"
  "x86/SignBridge.dll i386" "x86/Plugins/FoxRegTool.exe i386" "x86/Plugins/nss3.dll i386"
  "x86/Plugins/softokn3.dll i386" "x86/Plugins/nspr4.dll i386"
  "SignBridge-uninstall.exe i386"
)
for entry in "${layout[@]}"; do
  read -r file arch <<<"$entry"
  format=$(x86_64-w64-mingw32-objdump -f "$product/$file" 2>/dev/null | sed -n 's/.*file format pei-//p')
  [ "$format" = "$arch" ] || fail "layout: $file is '${format:-missing}', not $arch"
done
for arch in x64 x86; do
  [ -s "$product/$arch/Plugins/NSS-SOURCES.txt" ] || fail "layout: $arch/Plugins/NSS-SOURCES.txt missing"
  fingerprint=$(openssl x509 -inform DER -in "$product/$arch/Plugins/CS_CA.cer" -noout -fingerprint -sha1 2>/dev/null)
  [ "${fingerprint#*=}" = "D3:FB:FA:A8:A6:7F:C9:A2:EA:DB:F8:6A:EB:5D:07:A9:D6:AF:32:2E" ] ||
    fail "layout: $arch/Plugins/CS_CA.cer is not CFCA CS CA in DER ($fingerprint)"
done
ours=$( (cd "$stage" && find . -type f; echo ./SignBridge-uninstall.exe) | sed 's|^\./||' | sort)
present=$( (cd "$product" && find . -type f) | sed 's|^\./||' | sort)
maker_names=$(awk '{print $2}' <<<"$maker_files")
extra=$(comm -13 <(printf '%s\n' "$ours" "$maker_names" | sort -u) <(echo "$present"))
[ -z "$extra" ] || fail "layout: files that are not in the package: $extra"
missing=$(comm -23 <(echo "$ours") <(echo "$present"))
[ -z "$missing" ] || fail "layout: not installed: $missing"
[ "$(cd "$product" && md5sum -- $maker_names)" = "$maker_files" ] ||
  fail "the maker's files changed"

# -- Authenticode: the installer, each binary it installed and the
# uninstaller it wrote verify against the test root; a changed copy fails.
root_ca=$SB_BUILD/codesign/test-root.pem
verify() { osslsigncode verify -CAfile "$root_ca" -in "$1" >"$out/verify.txt" 2>&1; }
signed=("$installer")
while read -r file; do
  case $file in *.dll | *.exe) signed+=("$product/$file") ;; esac
done <<<"$ours"
for file in "${signed[@]}"; do
  verify "$file" || fail "signature of ${file#"$product/"}: $(grep -i -m1 'fail\|error' "$out/verify.txt")"
done
[ "${#signed[@]}" -ge 28 ] || fail "only ${#signed[@]} signed files checked"
for file in "$installer" "$product/x86/SignBridge.dll"; do
  tampered=$out/tampered-$(basename "$file")
  cp "$file" "$tampered"
  printf 'X' | dd of="$tampered" bs=1 seek=2000 conv=notrunc 2>/dev/null
  verify "$tampered" && fail "$(basename "$file") still verifies after a byte was changed"
done

# -- KeyInfoCom: each server registered in its own view, and a page script
# of each processor gets the CSP name and the serial number answer. The
# release servers talk to hardware only: keysimd's key is not seen ("5").
clsid='HKCR\CLSID\{B86A2B1F-3D5F-4F43-975C-E5F9FB1C8D7B}\InprocServer32'
[ "$(reg_default "$clsid" /reg:64)" = "$product_win\\KeyInfoCom64.dll" ] ||
  fail "64-bit view: class registered as '$(reg_default "$clsid" /reg:64)'"
[ "$(reg_default "$clsid" /reg:32)" = "$product_win\\KeyInfoCom.dll" ] ||
  fail "32-bit view: class registered as '$(reg_default "$clsid" /reg:32)'"
page="Z:$SB_ROOT/tests/keyinfocom/KeyInfoComPage.js"
for cscript in 'C:\windows\system32\cscript.exe' 'C:\windows\syswow64\cscript.exe'; do
  answer=$(wine64 "$cscript" //nologo "$page" </dev/null 2>&1 | tr -d '\r')
  [ "$answer" = "$csp"$'\n'"5" ] || fail "page script by $cscript printed [$answer]"
done

# -- SignBridge as installed, loaded by a 64-bit and a 32-bit host from the
# processor's folder (the hosts' own folder holds no SignBridge.dll):
# DriverInfo 2 finds the installation, and a signature OpenSSL verifies.
enrol_and_sign rsa2048 1 261 3 4E21 >"$out/enrol.txt" || true
[ -f "$out/rsa2048.ca.pem" ] || fail "enrolment through the test build: $(grep FAILURE "$out/enrol.txt")"
for arch in x64 x86; do
  host=$out/host-$arch
  mkdir -p "$host"
  if [ "$arch" = x64 ]; then cp "$bin64/SignBridgeDemo.exe" "$host/"; else cp "$bin32/SignBridgeDemo.exe" "$host/"; fi
  run_host() { (cd "$product/$arch" && wine "Z:$host/SignBridgeDemo.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'); }
  answer=$(run_host check 2)
  [ "$answer" = "2 0 $csp" ] || fail "$arch: DriverInfo 2 answered [$answer]"
  printf 'Installed %s SignBridge: pay 88.00 CNY.\n' "$arch" >"$out/$arch.doc"
  run_host sign 1 261 3 "Z:$out/$arch.doc" "Z:$out/$arch.sig.txt" >/dev/null || fail "$arch: CryptSign failed"
  openssl base64 -d -A -in "$out/$arch.sig.txt" -out "$out/$arch.p7s" 2>/dev/null
  verify_rsa_detached "$out/$arch.p7s" "$out/$arch.doc" "$out/rsa2048.ca.pem" 2>/dev/null ||
    fail "$arch: OpenSSL rejects the signature made through the installed SignBridge"
done

# -- Firefox: the module and the CA, read back natively.
modules() { modutil -list -dbdir "sql:$profile" 2>&1; }
list=$(modules)
[[ "$list" == *"QJ-ZK-PKCS11"*"library name: $module_path"* ]] ||
  fail "Firefox: modutil does not list the module from $module_path: $list"
wine64 reg query "$uninstall_key" /v FirefoxModuleTool 2>/dev/null | tr -d '\r' |
  grep -qF "$product_win\\$firefox_arch\\Plugins\\FoxRegTool.exe" || fail "Firefox: the $firefox_arch FoxRegTool not recorded"
trust=$(certutil -L -d "sql:$profile" 2>&1 | grep '^CFCA CS CA ')
[[ "$trust" =~ ^CFCA\ CS\ CA\ +CT,C,C$ ]] || fail "Firefox: certutil shows [$trust] for the CA"
# SignBridge's own Firefox checks, from each processor's installed copy,
# find the CA and the module the installer registered.
for arch in x64 x86; do
  host=$out/host-$arch
  answer=$(run_host check 10 11 | grep -E '^1[01] ')
  [ "$answer" = $'10 0 \n11 0 ' ] || fail "$arch SignBridge: DriverInfo 10 and 11 answered [$answer]"
done

# -- Installed twice, uninstalled once: nothing of ours is left, the module
# is gone from Firefox, the maker's installation is whole.
install || fail "second silent install exited $?"
[ "$(modules | grep -c 'QJ-ZK-PKCS11')" = 1 ] || fail "second install: module listed $(modules | grep -c 'QJ-ZK-PKCS11') times"
uninstall || fail "silent uninstall exited $?"
left=$(cd "$product" && ls -A)
[ "$left" = "$maker_names" ] || fail "after uninstall the product folder holds: $left"
[[ "$(modules)" == *"QJ-ZK-PKCS11"* ]] && fail "after uninstall Firefox still lists the module"
for view in /reg:64 /reg:32; do
  wine64 reg query "${clsid%\\InprocServer32}" $view >/dev/null 2>&1 && fail "after uninstall the class is registered ($view)"
done
wine64 reg query "$uninstall_key" >/dev/null 2>&1 && fail "after uninstall the Uninstall key is there"
# The test build's SignBridge finds KeyInfoCom missing again.
answer=$( (cd "$bin32" && wine SignBridgeDemo.exe check 2 </dev/null 2>/dev/null | tr -d '\r') )
[ "$answer" = "2 1022 " ] || fail "after uninstall DriverInfo 2 answered [$answer], not 1022"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s); prefix kept: $WINEPREFIX"
  exit 1
fi
done_pc
rm -rf "$WINEPREFIX"
echo "installed, used from both processors and Firefox, installed again and uninstalled: all checks passed"
