#!/usr/bin/env bash
# Self-registration of KeyInfoCom.dll through regsvr32, read back with reg,
# and the object used from JScript as a bank page would.
#   registration_test.sh <KeyInfoCom.dll> <page.js>
# Runs in the caller's WINEPREFIX and leaves it as it found it: a class
# registered before the test is registered again from its own file at the end.
set -uo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
# With the 32-bit Wine installed, "wine regsvr32" (or reg, cscript) starts the
# 32-bit program of syswow64; this test is about the 64-bit server, so it
# runs Wine's 64-bit loader, whose programs by name are the 64-bit ones.
wine() { "${SB_WINE64:-/usr/lib/wine/wine64}" "$@"; }
dll_unix=$(realpath "$1")
page_unix=$(realpath "$2")

clsid='{B86A2B1F-3D5F-4F43-975C-E5F9FB1C8D7B}'
libid='{B187E0BB-90EC-4A64-9093-999032132533}'
iid='{57B840CE-C7BB-453F-991D-00B457F076A3}'
csp='Zorvane Cobaltrix CSP V5.0 For QJBANK'

# reg must not run where a reg.exe lies.
work=$(mktemp -d)
cd "$work" || exit 1
dll=$(winepath -w "$dll_unix")
page=$(winepath -w "$page_unix")

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Data of a REG_SZ value below HKCR ("" for the default value); exit 1 when
# the key or value is missing.
reg_value() { # key, value name
  local out
  if [ -z "$2" ]; then
    out=$(wine reg query "HKCR\\$1" /ve 2>/dev/null) || return 1
    sed -n 's/^    (Default)    REG_SZ    //p' <<<"${out//$'\r'/}"
  else
    out=$(wine reg query "HKCR\\$1" /v "$2" 2>/dev/null) || return 1
    sed -n "s/^    $2    REG_SZ    //p" <<<"${out//$'\r'/}"
  fi
}
key_exists() { wine reg query "HKCR\\$1" >/dev/null 2>&1; }

registered_before=$(reg_value "CLSID\\$clsid\\InprocServer32" "")
cleanup() {
  wine regsvr32 /s /u "$dll" >/dev/null 2>&1
  wine reg delete 'HKCR\KeyInfoCom.QJBCom' /f >/dev/null 2>&1
  [ -n "$registered_before" ] && wine regsvr32 /s "$registered_before" >/dev/null 2>&1
  cd / && rm -rf "$work"
}
trap cleanup EXIT
wine regsvr32 /s /u "$dll" >/dev/null 2>&1

# Every entry of the registration table: key|value name|data.
entries=(
  "KeyInfoCom.QJBCom.1||QJBCom Class"
  "KeyInfoCom.QJBCom.1\\CLSID||$clsid"
  "KeyInfoCom.QJBCom||QJBCom Class"
  "KeyInfoCom.QJBCom\\CLSID||$clsid"
  "CLSID\\$clsid||QJBCom Class"
  "CLSID\\$clsid\\ProgID||KeyInfoCom.QJBCom.1"
  "CLSID\\$clsid\\VersionIndependentProgID||KeyInfoCom.QJBCom"
  "CLSID\\$clsid\\InprocServer32||$dll"
  "CLSID\\$clsid\\InprocServer32|ThreadingModel|both"
  "TypeLib\\$libid\\1.0||KeyInfoCom 1.0 Type Library"
  "TypeLib\\$libid\\1.0\\409\\win64||$dll"
  "Interface\\$iid||IQJBCom"
  "Interface\\$iid\\TypeLib||$libid"
)
check_registered() { # stage
  local entry key name want got
  for entry in "${entries[@]}"; do
    IFS='|' read -r key name want <<<"$entry"
    if ! got=$(reg_value "$key" "$name"); then
      fail "$1: HKCR\\$key ${name:-(Default)} missing"
    elif [ "$got" != "$want" ]; then
      fail "$1: HKCR\\$key ${name:-(Default)} is '$got', not '$want'"
    fi
  done
}
check_page() { # stage
  local out
  out=$(wine cscript //nologo "$page" 2>&1)
  out=${out//$'\r'/}
  [ "$out" = "$csp"$'\n'"5" ] || fail "$1: the page printed '$out'"
}

# First registration.
wine regsvr32 /s "$dll" || fail "regsvr32 /s exited $?"
check_registered "registered"
# No key is connected: GetSN answers "5".
check_page "registered"

# Registering again over a class key holding stale content replaces that key
# whole and changes nothing else.
wine reg add "HKCR\\CLSID\\$clsid\\Stale" /ve /d stale /f >/dev/null
wine reg add "HKCR\\CLSID\\$clsid\\InprocServer32" /v Stale /d stale /f >/dev/null
wine regsvr32 /s "$dll" || fail "second regsvr32 /s exited $?"
check_registered "registered twice"
key_exists "CLSID\\$clsid\\Stale" && fail "registered twice: stale subkey of the class key kept"
reg_value "CLSID\\$clsid\\InprocServer32" Stale >/dev/null && fail "registered twice: stale value kept"
check_page "registered twice"

# Unregistration removes what registration wrote and nothing else: a foreign
# subkey keeps its ProgID key, HKCR\CLSID stays.
wine reg add 'HKCR\KeyInfoCom.QJBCom\Foreign' /ve /d other /f >/dev/null
wine regsvr32 /s /u "$dll" || fail "regsvr32 /s /u exited $?"
for key in "KeyInfoCom.QJBCom.1" "KeyInfoCom.QJBCom\\CLSID" "CLSID\\$clsid" "TypeLib\\$libid" "Interface\\$iid"; do
  key_exists "$key" && fail "unregistered: HKCR\\$key still there"
done
key_exists "CLSID" || fail "unregistered: HKCR\\CLSID removed"
[ "$(reg_value 'KeyInfoCom.QJBCom\Foreign' '')" = "other" ] || fail "unregistered: foreign subkey removed"
[ "$(reg_value 'KeyInfoCom.QJBCom' '')" = "(value not set)" ] || fail "unregistered: ProgID description kept"
out=$(wine cscript //nologo "$page" 2>&1)
case $out in *"$csp"*) fail "unregistered: the page still created the object" ;; esac

# Unregistering what is not registered is harmless.
wine regsvr32 /s /u "$dll" || fail "second regsvr32 /s /u exited $?"
key_exists "CLSID" || fail "unregistered twice: HKCR\\CLSID removed"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "registration, page script and unregistration as expected"
