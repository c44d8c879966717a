#!/usr/bin/env bash
# Makes a fresh Wine prefix that stands for a bank customer's PC as the
# maker's installers leave it: the product folder, the CSP registered in both
# registry views, the browser plug-ins registered.
#   provision.sh [--maker-only] <prefix-dir>
# --maker-only: only what the maker's installers leave, without our
# KeyInfoCom servers in the product folder (the PC our installer meets).
# A template prefix is created once per build folder (wineboot takes ~15 s);
# every run then starts from a copy of it (~2 s).
set -euo pipefail
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"
sb_wine_env
maker_only=false
if [ "${1:-}" = --maker-only ]; then maker_only=true; shift; fi
target=$1
template=$SB_BUILD/wine/template
# v2: made with the 32-bit Wine too, so syswow64 holds the 32-bit programs
# (regsvr32, cscript) that load the 32-bit KeyInfoCom server.
stamp=$template/.provisioned-v2
# By name, "wine" starts the 32-bit programs of syswow64; the 64-bit loader
# starts those of system32.
wine64=${SB_WINE64:-/usr/lib/wine/wine64}

# Tests with prefixes of their own provision in parallel: one of them makes
# the template, the others wait and copy it.
mkdir -p "$SB_BUILD/wine"
exec 9>"$SB_BUILD/wine/template.lock"
flock 9
if [ ! -f "$stamp" ]; then
  sb_log "creating Wine template prefix"
  rm -rf "$template"
  (
    export WINEPREFIX=$template
    wineboot -i >/dev/null 2>&1
    # Without a window manager every top-level window costs ~2 s.
    (cd /tmp && wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1)
    wineserver -w
  )
  touch "$stamp"
fi
flock -s 9
rm -rf "$target"
cp -a "$template" "$target"
exec 9>&-

win64=$SB_BUILD/win64/bin
win32=$SB_BUILD/win32/bin
drive=$target/drive_c
product_dir='C:\Program Files (x86)\Zorvane\QJBANK\'
product=$drive/'Program Files (x86)/Zorvane/QJBANK'
plugin32='C:\Program Files (x86)\JadeportComponents\Plugins\npRU2vODIraz.dll'
plugin64='C:\Program Files\JadeportComponents\Plugins\RU2vODIraz.dll'
unix_path() { local p=${1#C:\\}; printf '%s/%s' "$drive" "${p//\\//}"; }

# The product files: the stand-ins a build made, empty files for the rest.
mkdir -p "$product"
place() { # built file (may be missing), name in the product folder
  if [ -f "$1" ]; then cp "$1" "$product/$2"; else : >"$product/$2"; fi
}
place "$win32/ZorvaneCspStandIn.dll" QJBANK.dll
place "$win64/ZorvaneCspStandIn.dll" QJBANK64.dll
place "$win64/RARADIr.exe" RARADIr.exe
if ! $maker_only; then
  place "$win32/KeyInfoCom.dll" KeyInfoCom.dll
  place "$win64/KeyInfoCom64.dll" KeyInfoCom64.dll
fi
for name in QJBANK.sig QJBANKC.dll QJBANKs.ini QJBANK64.sig QJBANK64C.dll; do
  : >"$product/$name"
done

# The maker's PKCS#11 module, which its installer puts into the system
# folder of each bitness, where Firefox's registration finds it by name.
for pair in "$win64:system32" "$win32:syswow64"; do
  if [ -f "${pair%%:*}/ZUVEDAv.dll" ]; then
    cp "${pair%%:*}/ZUVEDAv.dll" "$drive/windows/${pair##*:}/ZUVEDAv.dll"
  fi
done

# Everything that needs Wine runs as one batch in one 64-bit cmd: each Wine
# start costs. reg.exe of the 64-bit side writes the 32-bit view through
# WOW6432Node.
work=$drive/sb-provision
mkdir -p "$work"
reg_escape() { printf '%s' "${1//\\/\\\\}"; }
provider='Microsoft\Cryptography\Defaults\Provider\Zorvane Cobaltrix CSP V5.0 For QJBANK'
{
  printf 'Windows Registry Editor Version 5.00\r\n'
  for view in '' 'WOW6432Node\'; do
    if [ -z "$view" ]; then image=${product_dir}QJBANK64.dll; else image=${product_dir}QJBANK.dll; fi
    printf '\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\%s%s]\r\n' "$view" "$provider"
    printf '"Image Path"="%s"\r\n"Type"=dword:00000001\r\n"SigInFile"=dword:00000000\r\n' "$(reg_escape "$image")"
  done
} >"$work/customer-pc.reg"
{
  printf '@echo off\r\n'
  # Wine 8's cmd runs the right side of "||" whatever the left side's
  # status: each step checks errorlevel instead.
  printf 'reg import C:\\sb-provision\\customer-pc.reg\r\nif errorlevel 1 exit /b 1\r\n'
  # The plug-ins as their installer registers them, each with the regsvr32
  # of its own bitness.
  if [ -f "$win32/npRU2vODIraz.dll" ]; then
    mkdir -p "$(dirname "$(unix_path "$plugin32")")"
    cp "$win32/npRU2vODIraz.dll" "$(unix_path "$plugin32")"
    printf 'C:\\windows\\syswow64\\regsvr32.exe /s "%s"\r\nif errorlevel 1 exit /b 2\r\n' "$plugin32"
  fi
  if [ -f "$win64/RU2vODIraz.dll" ]; then
    mkdir -p "$(dirname "$(unix_path "$plugin64")")"
    cp "$win64/RU2vODIraz.dll" "$(unix_path "$plugin64")"
    printf 'C:\\windows\\system32\\regsvr32.exe /s "%s"\r\nif errorlevel 1 exit /b 3\r\n' "$plugin64"
  fi
} >"$work/provision.cmd"

(
  export WINEPREFIX=$target
  # A persistent server saves the ~3 s a lingering one costs on exit; -k
  # writes the registry to disk.
  wineserver -p </dev/null >/dev/null 2>&1
  status=0
  (cd /tmp && "$wine64" cmd /c 'C:\sb-provision\provision.cmd' </dev/null >/dev/null 2>&1) || status=$?
  wineserver -k
  if [ "$status" -ne 0 ]; then
    sb_log "provisioning $target failed: step $status of C:\\sb-provision\\provision.cmd"
    exit 1
  fi
)
rm -rf "$work"
# Tests start with no registrations recorded.
rm -f "$(unix_path 'C:\users\Public\plugin-registrations.log')"
