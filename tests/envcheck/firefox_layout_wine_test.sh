#!/usr/bin/env bash
# The Firefox checks and repairs (DriverInfo 10 and 11, Repair 1102 and 1104)
# and FoxRegTool "add" from the installed layout, for a 64-bit and a 32-bit
# Firefox: each processor's SignBridge and FoxRegTool under <P>\x64 and
# <P>\x86, hosts beside the libraries. NSS's root-certificate module
# (nssckbi.dll of each processor) stands for the key's PKCS#11 library
# "ZUVEDAv.dll" in the system folders. What changed is read back natively
# with modutil and certutil.
#   firefox_layout_wine_test.sh <win64 bin dir> <win32 bin dir> <CA certificate PEM>
set -uo pipefail
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"
sb_wine_env
bin64=$(cd "$1" && pwd) bin32=$(cd "$2" && pwd) ca=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

scratch=$(mktemp -d /tmp/firefox-layout-test.XXXXXX)
drive=$WINEPREFIX/drive_c
user=$(ls "$drive/users" | grep -vx Public | head -n 1)
firefox=$drive/users/$user/AppData/Roaming/Mozilla/Firefox
system32=$drive/windows/system32
syswow64=$drive/windows/syswow64
key64='HKLM\SOFTWARE\Mozilla\Mozilla Firefox'
key32='HKLM\SOFTWARE\WOW6432Node\Mozilla\Mozilla Firefox'
logdir=$drive/zklogfile
product=$drive/SignBridgeLayoutTest
winproduct='C:\SignBridgeLayoutTest'

# The system folders may hold the provisioned key module: kept aside and
# put back.
for folder in "$system32" "$syswow64"; do
  [ -e "$folder/ZUVEDAv.dll" ] && mv "$folder/ZUVEDAv.dll" "$scratch/$(basename "$folder").ZUVEDAv.dll"
done
cleanup() {
  rm -rf "$firefox" "$product" "$logdir" "$system32/ZUVEDAv.dll" "$syswow64/ZUVEDAv.dll"
  for folder in "$system32" "$syswow64"; do
    kept=$scratch/$(basename "$folder").ZUVEDAv.dll
    [ -e "$kept" ] && mv "$kept" "$folder/ZUVEDAv.dll"
  done
  (cd /tmp && wine reg delete "$key64" /f /reg:64; wine reg delete "$key32" /f /reg:64) >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT
[ -n "${FF_DEBUG:-}" ] && set -x
cleanup_firefox() {
  rm -rf "$firefox"
  (cd /tmp && wine reg delete "$key64" /f /reg:64; wine reg delete "$key32" /f /reg:64) >/dev/null 2>&1
}

# The installed layout.
for arch in x64:$bin64 x86:$bin32; do
  name=${arch%%:*} bin=${arch#*:}
  mkdir -p "$product/$name/Plugins"
  cp "$bin/SignBridge.dll" "$bin/SignBridgeDemo.exe" "$product/$name/"
  cp "$bin"/Plugins/* "$bin/FoxRegTool.exe" "$product/$name/Plugins/"
  openssl x509 -in "$ca" -outform DER -out "$product/$name/Plugins/CS_CA.cer"
done
# A host whose folder has no Plugins\CS_CA.cer.
mkdir -p "$product/bare"
cp "$bin64/SignBridge.dll" "$bin64/SignBridgeDemo.exe" "$product/bare/"
cp -r "$product/x64/Plugins" "$product/bare/" && rm "$product/bare/Plugins/CS_CA.cer"

# host <x64|x86|bare> check|repair CODES...: the lines "CODE RESULT" (the
# NSS logic's own console lines apart).
host() {
  local where=$1; shift
  (cd "$product/$where" && wine SignBridgeDemo.exe "$@" </dev/null >"$scratch/host.out" 2>"$scratch/host.err")
  tr -d '\r' <"$scratch/host.out" | grep -E '^[0-9]+ [0-9]+ ?$' | sed 's/ $//'
}
expect() { # got, expected, what
  [ "$1" = "$2" ] ||
    fail "$3: [$1], expected [$2] ($(tr -d '\r' <"$scratch/host.out"; grep -v '^wine: ' "$scratch/host.err" | head -c 600))"
}
log_on() { rm -rf "$logdir"; mkdir -p "$logdir"; }
log_has() { grep -qF -- "$1" "$logdir/UMLogFile.txt" 2>/dev/null || fail "$2: the log lacks [$1]"; }
# foxregtool <x64|x86> ARGS...: exit code in $code.
foxregtool() {
  local where=$1; shift
  (cd "$product/$where/Plugins" && WINEDEBUG=${FF_WINEDEBUG:--all} wine FoxRegTool.exe "$@" >"$scratch/out" 2>"$scratch/err")
  code=$?
  [ -n "${FF_DEBUG:-}" ] && cat "$scratch/err" >&2
}
firefox_key() { (cd /tmp && wine reg add "$1" /ve /d "$2" /f /reg:64 >/dev/null 2>&1); }
profile=$firefox/Profiles/layout.default
new_profile() {
  rm -rf "$firefox"
  mkdir -p "$profile" && certutil -N --empty-password -d "sql:$profile" >/dev/null
  printf '[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/layout.default\r\nDefault=1\r\n' \
    >"$firefox/profiles.ini"
}
modules() { modutil -list -dbdir "sql:$profile" 2>&1; }

cleanup_firefox
# -- Index 10 and repair 1102: the CA file next to the calling program
new_profile
firefox_key "$key64" "115.0 (x64 en-US)"
expect "$(host x64 check 10)" "10 1102" "index 10 before the repair"
log_on
expect "$(host bare repair 1102)" "1102 0" "repair 1102 from a folder without the CA file"
log_has "AddCACert nRet=ffffffff,szCACertPath=$winproduct\\bare\\Plugins\\CS_CA.cer" "repair 1102 without the file"
certutil -L -d "sql:$profile" 2>&1 | grep -q '^CFCA CS CA ' && fail "the failed repair 1102 imported a certificate"
expect "$(host x64 repair 1102)" "1102 1" "repair 1102"
trust=$(certutil -L -d "sql:$profile" 2>&1 | grep '^CFCA CS CA ')
[[ "$trust" =~ ^CFCA\ CS\ CA\ +CT,C,C$ ]] || fail "certutil shows [$trust] after repair 1102"
expect "$(host x64 check 10)" "10 0" "index 10 after the repair"
expect "$(host x86 check 10)" "10 0" "index 10 from the 32-bit SignBridge"

# -- Repair 1104 without any Firefox registration
cleanup_firefox
new_profile
log_on
expect "$(host x64 repair 1104)" "1104 0" "repair 1104 without Firefox"
log_has "GetFirefoxInfo nRet=1" "repair 1104 without Firefox"
modules | grep -q QJ-ZK-PKCS11 && fail "repair 1104 without Firefox registered a module"

# -- 64-bit Firefox: registered from the native system folder; then nothing
# changes
firefox_key "$key64" "115.0 (x64 en-US)"
cp "$bin64/Plugins/nssckbi.dll" "$system32/ZUVEDAv.dll"
expect "$(host x64 check 11)" "11 1104" "index 11 before the repair"
expect "$(host x64 repair 1104)" "1104 1" "repair 1104, 64-bit Firefox"
[[ "$(modules)" == *"QJ-ZK-PKCS11"*"library name: C:\\windows\\system32\\ZUVEDAv.dll"* ]] ||
  fail "modutil does not list the module from system32: $(modules)"
cp "$profile/pkcs11.txt" "$scratch/pkcs11.before"
log_on
expect "$(host x64 repair 1104)" "1104 1" "repair 1104 when already registered"
log_has "FindModule QJ-ZK-PKCS11" "repair 1104 when already registered"
cmp -s "$profile/pkcs11.txt" "$scratch/pkcs11.before" || fail "repair 1104 changed a registered module list"
expect "$(host x64 check 11)" "11 0" "index 11, 64-bit Firefox"
expect "$(host x86 check 11)" "11 0" "index 11 from the 32-bit SignBridge, 64-bit Firefox"
rm -f "$system32/ZUVEDAv.dll"

# -- 32-bit Firefox with the library only in the native folder
cleanup_firefox
new_profile
firefox_key "$key32" "115.0 (x86 en-US)"
cp "$bin64/Plugins/nssckbi.dll" "$system32/ZUVEDAv.dll"
log_on
expect "$(host x64 repair 1104)" "1104 0" "repair 1104, 32-bit Firefox, library only in system32"
log_has "GetModulePathName nRet=0,szModulePath=ZUVEDAv.dll" "repair 1104, library only in system32"
expect "$(host x86 repair 1104)" "1104 0" "32-bit SignBridge: repair 1104, library only in system32"
log_has "GetModulePathName nRet=0,szModulePath=" "32-bit SignBridge: repair 1104, library only in system32"
for arch in x64 x86; do
  foxregtool "$arch" add QJ-ZK-PKCS11 ZUVEDAv.dll
  [ "$code" = 0 ] || fail "$arch FoxRegTool add, library only in system32: exit $code"
  grep -q "Find PKCS11 libarary:ZUVEDAv.dll err!" "$scratch/out" ||
    fail "$arch FoxRegTool add, library only in system32: $(cat "$scratch/out")"
done
modules | grep -q QJ-ZK-PKCS11 && fail "a module was registered without the 32-bit library"
rm -f "$system32/ZUVEDAv.dll"

# -- 32-bit Firefox, the 32-bit library in SysWOW64: the 64-bit SignBridge
# hands the operation to the 32-bit FoxRegTool
cp "$bin32/Plugins/nssckbi.dll" "$syswow64/ZUVEDAv.dll"
mv "$product/x86/Plugins/FoxRegTool.exe" "$scratch/FoxRegTool32.exe"
log_on
expect "$(host x64 repair 1104)" "1104 0" "repair 1104 without the 32-bit FoxRegTool"
log_has "OtherFoxRegTool $winproduct\\x64\\..\\x86\\Plugins\\FoxRegTool.exe not started, error=2" \
  "repair 1104 without the 32-bit FoxRegTool"
expect "$(host x64 check 11)" "11 1104" "index 11 without the 32-bit FoxRegTool"
mv "$scratch/FoxRegTool32.exe" "$product/x86/Plugins/FoxRegTool.exe"
expect "$(host x64 repair 1104)" "1104 1" "repair 1104, 32-bit Firefox, from the 64-bit SignBridge"
[[ "$(modules)" == *"QJ-ZK-PKCS11"*"library name: C:\\windows\\syswow64\\ZUVEDAv.dll"* ]] ||
  fail "modutil does not list the module from syswow64: $(modules)"
expect "$(host x64 check 11)" "11 0" "index 11, 32-bit Firefox, 64-bit SignBridge"
expect "$(host x86 check 11)" "11 0" "index 11, 32-bit Firefox, 32-bit SignBridge"
# Index 12's login and listing in the 32-bit FoxRegTool, the PIN on its
# standard input: the stand-in module's token lists NSS's roots. The 64-bit
# one cannot load the 32-bit module, so it never sees the token.
roots="Builtin Object Token"
finduser() { # where, PIN line (or "-": no input), nickname
  local where=$1 pin=$2; shift 2
  if [ "$pin" = - ]; then foxregtool "$where" findusercert "$roots" "$@" </dev/null
  else foxregtool "$where" findusercert "$roots" "$@" <<<"$pin"; fi
}
while IFS='|' read -r where pin nickname expected what; do
  finduser "$where" "$pin" "$nickname"
  if [ "$expected" = found ]; then [ "$code" = 0 ] || fail "findusercert, $what: exit $code"
  else [ "$code" = 0 ] && fail "findusercert, $what: found"; fi
done <<'CASES'
x86|123456|Builtin Object Token:GlobalSign Root CA|found|32-bit, a root's nickname
x86|123456|Builtin Object Token:globalsign root ca|absent|32-bit, the nickname in other letter case
x86|-|Builtin Object Token:GlobalSign Root CA|absent|32-bit, no PIN on standard input
x64|123456|Builtin Object Token:GlobalSign Root CA|absent|64-bit, the 32-bit module
CASES
cp "$profile/pkcs11.txt" "$scratch/pkcs11.before"
expect "$(host x64 repair 1104)" "1104 1" "repair 1104, 32-bit Firefox, already registered"
cmp -s "$profile/pkcs11.txt" "$scratch/pkcs11.before" || fail "repair 1104 changed a registered 32-bit module list"

# -- FoxRegTool "add" and "del" of each processor for a 32-bit Firefox
for arch in x64 x86; do
  new_profile
  foxregtool "$arch" add QJ-ZK-PKCS11 ZUVEDAv.dll
  [ "$code" = 0 ] || fail "$arch FoxRegTool add, 32-bit Firefox: exit $code ($(cat "$scratch/out" "$scratch/err"))"
  grep -q "Firefox AddModule:QJ-ZK-PKCS11 SUCCESS" "$scratch/out" || fail "$arch FoxRegTool add: $(cat "$scratch/out")"
  [[ "$(modules)" == *"QJ-ZK-PKCS11"*"library name: C:\\windows\\syswow64\\ZUVEDAv.dll"* ]] ||
    fail "$arch FoxRegTool add, 32-bit Firefox: modutil shows $(modules)"
  foxregtool "$arch" del QJ-ZK-PKCS11
  [ "$code" = 0 ] || fail "$arch FoxRegTool del, 32-bit Firefox: exit $code ($(cat "$scratch/out" "$scratch/err"))"
  modules | grep -q QJ-ZK-PKCS11 && fail "$arch FoxRegTool del left the module"
done
mv "$product/x86/Plugins/FoxRegTool.exe" "$scratch/FoxRegTool32.exe"
foxregtool x64 add QJ-ZK-PKCS11 ZUVEDAv.dll
[ "$code" = 22 ] || fail "64-bit FoxRegTool add without the 32-bit one: exit $code, expected 22"
grep -q "FoxRegTool handoff: .* not started" "$scratch/out" || fail "no handoff line: $(cat "$scratch/out")"
mv "$scratch/FoxRegTool32.exe" "$product/x86/Plugins/FoxRegTool.exe"

# -- FoxRegTool "add" for a 64-bit Firefox from the layout
cleanup_firefox
new_profile
firefox_key "$key64" "115.0 (x64 en-US)"
cp "$bin64/Plugins/nssckbi.dll" "$system32/ZUVEDAv.dll"
for arch in x64 x86; do
  new_profile
  foxregtool "$arch" add QJ-ZK-PKCS11 ZUVEDAv.dll
  [ "$code" = 0 ] || fail "$arch FoxRegTool add, 64-bit Firefox: exit $code ($(cat "$scratch/out" "$scratch/err"))"
  [[ "$(modules)" == *"QJ-ZK-PKCS11"*"library name: C:\\windows\\system32\\ZUVEDAv.dll"* ]] ||
    fail "$arch FoxRegTool add, 64-bit Firefox: modutil shows $(modules)"
done

# -- The 32-bit SignBridge hands repair 1104 for a 64-bit Firefox to the
# 64-bit FoxRegTool
new_profile
expect "$(host x86 repair 1104)" "1104 1" "repair 1104 from the 32-bit SignBridge, 64-bit Firefox"
[[ "$(modules)" == *"QJ-ZK-PKCS11"*"library name: C:\\windows\\system32\\ZUVEDAv.dll"* ]] ||
  fail "32-bit SignBridge, 64-bit Firefox: modutil shows $(modules)"
expect "$(host x86 check 11)" "11 0" "index 11 from the 32-bit SignBridge after its repair"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "Firefox checks and repairs from the installed layout: all checks passed"
