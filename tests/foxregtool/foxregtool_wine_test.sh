#!/usr/bin/env bash
# FoxRegTool.exe end to end under Wine, on a Firefox profile whose database
# certutil made; what it changed is read back natively with certutil and
# modutil.
#   foxregtool_wine_test.sh <win64 bin dir> <CA certificate PEM>
set -uo pipefail
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"
sb_wine_env
bin=$(cd "$1" && pwd) ca=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

scratch=$(mktemp -d /tmp/foxregtool-test.XXXXXX)
trap 'rm -rf "$scratch"; cleanup_prefix' EXIT

# The program beside its NSS, as installed.
app=$scratch/app
mkdir -p "$app"
cp "$bin/FoxRegTool.exe" "$bin"/Plugins/*.dll "$app/"

user=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -n 1)
firefox=$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Mozilla/Firefox
system32=$WINEPREFIX/drive_c/windows/system32
syswow64=$WINEPREFIX/drive_c/windows/syswow64
key64='HKLM\SOFTWARE\Mozilla\Mozilla Firefox'
key32='HKLM\SOFTWARE\WOW6432Node\Mozilla\Mozilla Firefox'

cleanup_prefix() {
  rm -rf "$firefox" "$system32/nssckbi.dll"
  (cd /tmp && wine reg delete "$key64" /f /reg:64 && wine reg delete "$key32" /f /reg:64) \
    >/dev/null 2>&1
}

# run <args...>: FoxRegTool's exit code, standard output and error.
run() {
  (cd "$app" && wine FoxRegTool.exe "$@" >"$scratch/out" 2>"$scratch/err")
  code=$?
  out=$(cat "$scratch/out"; echo .); out=${out%.}
  # Wine's own notices are not the program's.
  err=$(grep -v '^wine: ' "$scratch/err"; echo .); err=${err%.}
}
expect_code() { [ "$code" = "$1" ] || fail "$2: exit $code, expected $1 (out: $out err: $err)"; }
expect_out() { [ "$out" = "$1" ] || fail "$2: standard output [$out], expected [$1]"; }
expect_out_has() { [[ "$out" == *"$1"* ]] || fail "$2: standard output [$out] lacks [$1]"; }
expect_err() { [ "$err" = "$1" ] || fail "$2: standard error [$err], expected [$1]"; }
expect_err_has() { [[ "$err" == *"$1"* ]] || fail "$2: standard error [$err] lacks [$1]"; }

# make_profile <folder>: an empty NSS database in a profile folder.
make_profile() {
  mkdir -p "$1" && certutil -N --empty-password -d "sql:$1" >/dev/null
}
nl=$'\n'
cleanup_prefix

# -- No Firefox, missing arguments
run add QJ-ZK-PKCS11
expect_code 0 "no Firefox"
expect_out "64bit System, regedit path SOFTWARE\\Mozilla\\Mozilla Firefox\\ is not exist!${nl}Firefox is not installed!${nl}" "no Firefox"
run add
expect_code 0 "missing argv[2]"
expect_out " argv[1] or argv[2] is null${nl}" "missing argv[2]"

# -- 64-bit Firefox with a relative default profile
(cd /tmp && wine reg add "$key64" /ve /d "115.0 (x64 en-US)" /f /reg:64 >/dev/null 2>&1)
profile=$firefox/Profiles/abcd.default-release
make_profile "$profile"
printf '[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/abcd.default-release\r\nDefault=1\r\n' \
  >"$firefox/profiles.ini"
winprofile="C:\\users\\$user\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles/abcd.default-release"
# NSS's own root-certificate module stands for the key's PKCS#11 library.
cp "$app/nssckbi.dll" "$system32/"

run add QJ-ZK-PKCS11 nssckbi.dll
expect_code 0 "add"
# No legacy module database: check_crypto's 15, on which the run goes on.
expect_out "Module \"QJ-ZK-PKCS11\" added to database.${nl}Firefox AddModule:QJ-ZK-PKCS11 SUCCESS${nl}" "add"
expect_err "ERROR: File \"$winprofile/secmod.db\" does not exist.${nl}" "add"
list=$(modutil -list -dbdir "sql:$profile" 2>&1)
[[ "$list" == *"QJ-ZK-PKCS11"*"library name: C:\\windows\\system32\\nssckbi.dll"* ]] ||
  fail "modutil does not list the added module: $list"

run address QJ-ZK-PKCS11 nssckbi.dll
expect_code 22 "second add (prefix 'address')"
expect_err_has "ERROR: Failed to add module \"QJ-ZK-PKCS11\". Probable cause : \"" "second add"
[[ "$err" == *'Probable cause : "".'* ]] && fail "second add: empty cause"

run add QJ-ZK-PKCS11
expect_code 0 "add without library"
expect_out " argv[3] is null" "add without library"
# The provisioned prefix holds the maker's ZUVEDAv.dll: a name it lacks.
run add QJ-ZK-PKCS11 ZUVEDAx.dll
expect_code 0 "add of a missing library"
expect_out_has "Find PKCS11 libarary:ZUVEDAx.dll err!${nl}" "add of a missing library"

run del QJ-ZK-PKCS11
expect_code 0 "del"
expect_out_has "Module \"QJ-ZK-PKCS11\" deleted from database.${nl}Firefox DeleteModule:QJ-ZK-PKCS11 SUCCESS${nl}" "del"
list=$(modutil -list -dbdir "sql:$profile" 2>&1)
[[ "$list" == *"QJ-ZK-PKCS11"* ]] && fail "modutil still lists the deleted module"
run del QJ-ZK-PKCS11
expect_code 29 "del of an absent module"
expect_err_has "ERROR: Module \"QJ-ZK-PKCS11\" not found in database.${nl}" "del of an absent module"
expect_out_has "Firefox FindModule:QJ-ZK-PKCS11 err!!!${nl}" "del of an absent module"
run del "NSS Internal PKCS #11 Module"
expect_code 25 "del of the internal module"
expect_err_has "ERROR: Cannot delete internal module.${nl}" "del of the internal module"

# -- reg: the bank's CA with its trust
cp "$ca" "$scratch/ca.pem"
run reg "Z:${scratch//\//\\}\\ca.pem" "CFCA CS CA"
expect_code 0 "reg"
trust=$(certutil -L -d "sql:$profile" 2>&1 | grep '^CFCA CS CA ')
[[ "$trust" =~ ^CFCA\ CS\ CA\ +CT,C,C$ ]] || fail "certutil shows [$trust] for the imported CA"
run reg missing.pem "Some CA"
expect_code 0 "reg of a missing file"
expect_err_has "Failed to open file \"missing.pem\" (-5950, 2).${nl}" "reg of a missing file"
expect_out_has "Firefox AddCACert:missing.pem ,nickname:Some CA error${nl}" "reg of a missing file"

# -- copy: creates extensions, then overwrites
printf 'first package' >"$scratch/a.xpi"
target=$profile/extensions/signbridge-addon@qjbank.cn.xpi
run copy "Z:${scratch//\//\\}\\a.xpi"
expect_code 0 "copy"
[ "$(cat "$target" 2>/dev/null)" = "first package" ] || fail "copy did not create $target"
printf 'second, longer package' >"$scratch/a.xpi"
run copying "Z:${scratch//\//\\}\\a.xpi"
expect_code 0 "copy again (prefix 'copying')"
[ "$(cat "$target" 2>/dev/null)" = "second, longer package" ] || fail "copy did not overwrite"
run copy "Z:${scratch//\//\\}\\none.xpi"
expect_code 0 "copy of a missing package"
expect_out_has "open file error!${nl}CopyFile szExtensionPath:$winprofile\\extensions\\signbridge-addon@qjbank.cn.xpi argv[2]:Z:${scratch//\//\\}\\none.xpi failed nRet=0,ERR=2" "copy of a missing package"

run ADD QJ-ZK-PKCS11 nssckbi.dll
expect_code 0 "upper-case ADD"
expect_out_has "unsupported argv[2]${nl}" "upper-case ADD"

# -- 32-bit Firefox: "add" and "del" belong to the 32-bit FoxRegTool, which
# this folder lacks (the installed layout has it: envcheck's
# firefox_layout_wine_test.sh runs them there)
(cd /tmp && wine reg add "$key32" /ve /d "115.0 (x86 en-US)" /f /reg:64 >/dev/null 2>&1)
run add QJ-ZK-PKCS11 nssckbi.dll
expect_code 22 "32-bit Firefox, add without the 32-bit FoxRegTool"
expect_out_has "FoxRegTool handoff: " "32-bit Firefox, add"
expect_out_has "\\..\\..\\x86\\Plugins\\FoxRegTool.exe not started (error " "32-bit Firefox, add"
run del QJ-ZK-PKCS11
expect_code 26 "32-bit Firefox, del without the 32-bit FoxRegTool"
# "reg" needs no module: it stays in this process.
run reg missing.pem "Some CA"
expect_code 0 "32-bit Firefox, reg"
expect_out_has "Firefox AddCACert:missing.pem ,nickname:Some CA error${nl}" "32-bit Firefox, reg"
(cd /tmp && wine reg delete "$key32" /f /reg:64 >/dev/null 2>&1)

# cp936_profile <name in UTF-8>: a profile folder <name>.default, made the
# default by its absolute path, written in code page 936 as Firefox's
# profiles.ini holds it on a Chinese PC.
cp936_profile() {
  make_profile "$firefox/Profiles/$1.default"
  {
    printf '[Profile0]\r\nName=default\r\nIsRelative=0\r\nPath=C:\\users\\%s\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\' "$user"
    printf '%s' "$1" | iconv -f UTF-8 -t CP936
    printf '.default\r\nDefault=1\r\n'
  } >"$firefox/profiles.ini"
}

# -- A profile in a folder with Chinese characters, code page 936
chinese=$(printf '\xe5\xbc\xa0\xe4\xb8\x89')  # 张三 in UTF-8
cprofile=$firefox/Profiles/$chinese.default
cp936_profile "$chinese"
# Wine takes file names in the Unix locale's character set: the Chinese
# locale is compiled once into the build folder.
locales=$bin/../locale
if [ ! -d "$locales/zh_CN.UTF-8" ]; then
  mkdir -p "$locales" && localedef -i zh_CN -f UTF-8 "$locales/zh_CN.UTF-8" >/dev/null 2>&1
fi
(cd "$app" && LOCPATH=$locales LC_ALL=zh_CN.UTF-8 wine FoxRegTool.exe add QJ-ZK-PKCS11 nssckbi.dll >"$scratch/out" 2>"$scratch/err")
code=$?; out=$(cat "$scratch/out")
expect_code 0 "add in a Chinese profile folder"
list=$(modutil -list -dbdir "sql:$cprofile" 2>&1)
[[ "$list" == *"QJ-ZK-PKCS11"* ]] || fail "modutil does not list the module in the Chinese profile: $out $(cat "$scratch/err")"

# -- copy into a profile whose folder name holds a double-byte character
# with 0x5C ('\') as its second byte in code page 936: 乗 is 81 5C
trail=$(printf '\xe4\xb9\x97')  # 乗 in UTF-8
tprofile=$firefox/Profiles/$trail.default
cp936_profile "$trail"
printf 'package for a 0x5C trail byte' >"$scratch/t.xpi"
(cd "$app" && LOCPATH=$locales LC_ALL=zh_CN.UTF-8 wine FoxRegTool.exe copy "Z:${scratch//\//\\}\\t.xpi" >"$scratch/out" 2>"$scratch/err")
code=$?; out=$(cat "$scratch/out")
expect_code 0 "copy into a profile folder with a 0x5C trail byte"
[ "$(cat "$tprofile/extensions/signbridge-addon@qjbank.cn.xpi" 2>/dev/null)" = "package for a 0x5C trail byte" ] ||
  fail "copy into a profile folder with a 0x5C trail byte: no package ($out)"
# Cut at the trail byte, the path would have named a folder of its own.
folders=$(cd "$firefox/Profiles" && ls -A | sort | tr '\n' ' ')
[ "$folders" = "$(printf '%s\n' abcd.default-release "$chinese.default" "$trail.default" | sort | tr '\n' ' ')" ] ||
  fail "copy with a 0x5C trail byte left other folders: $folders"

# -- No profile: nothing is opened, not even a database planted in
# "\.netscape" at the root of the drive the program runs from (NSS's own
# fallback with no HOME, which Wine does not set). Wine's loader trace
# tells whether the library that database names was ever loaded.
netscape=$WINEPREFIX/drive_c/.netscape
capp=$WINEPREFIX/drive_c/foxregtool-test
rm -rf "$netscape" "$capp" && mkdir -p "$capp"
cp "$app"/* "$capp/"
make_profile "$netscape"
cp "$app/nssckbi.dll" "$netscape/planted.dll"
printf '\nlibrary=C:\\.netscape\\planted.dll\nname=Planted\n' >>"$netscape/pkcs11.txt"
(cd /tmp && wine reg add "$key64" /ve /d "115.0 (x64 en-US)" /f /reg:64 >/dev/null 2>&1)
run_traced() { # the loader's trace in $scratch/trace
  (cd "$capp" && WINEDEBUG=+loaddll wine 'C:\foxregtool-test\FoxRegTool.exe' "$@" >"$scratch/out" 2>"$scratch/trace")
  code=$?
}
# The planted database as the default profile: its library is loaded, so
# the trace would show a load.
printf '[Profile0]\r\nName=planted\r\nIsRelative=0\r\nPath=C:\\.netscape\r\nDefault=1\r\n' >"$firefox/profiles.ini"
run_traced add QJ-ZK-PKCS11 nssckbi.dll
grep -qi 'loaded.*planted\.dll' "$scratch/trace" || fail "control: the planted library named by the profile's database was not seen loading"
rm -f "$firefox/profiles.ini"
run_traced add QJ-ZK-PKCS11 nssckbi.dll
expect_code 18 "no profile"
grep -qF 'ERROR: No profile found: no database directory is opened.' "$scratch/trace" ||
  fail "no profile: no error line ($(grep -v ':loaddll:' "$scratch/trace" | head -n 3))"
grep -qi 'planted\.dll' "$scratch/trace" && fail "no profile: the library planted in \\.netscape was loaded"
grep -qi 'loaded.*nss3\.dll' "$scratch/trace" || fail "no profile: the loader trace shows no load at all"
rm -rf "$netscape" "$capp"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "FoxRegTool under Wine: all checks passed"
