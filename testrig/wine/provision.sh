#!/usr/bin/env bash
# Makes a fresh Wine prefix that stands for a bank customer's PC.
#   provision.sh <prefix-dir>
# A template prefix is created once per build folder (wineboot takes ~15 s);
# every run then starts from a copy of it (~2 s).
set -euo pipefail
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"
sb_wine_env
target=$1
template=$SB_BUILD/wine/template
# v2: made with the 32-bit Wine too, so syswow64 holds the 32-bit programs
# (regsvr32, cscript) that load the 32-bit KeyInfoCom server.
stamp=$template/.provisioned-v2

if [ ! -f "$stamp" ]; then
  sb_log "creating Wine template prefix"
  rm -rf "$template"
  mkdir -p "$(dirname "$template")"
  (
    export WINEPREFIX=$template
    wineboot -i >/dev/null 2>&1
    # Without a window manager every top-level window costs ~2 s.
    (cd /tmp && wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1)
    wineserver -w
  )
  touch "$stamp"
fi

rm -rf "$target"
cp -a "$template" "$target"

# The stand-in for the maker's CSP, registered under its name in both
# registry views as the maker's installer does.
csp_dll=$SB_BUILD/win64/bin/ZorvaneCspStandIn.dll
if [ -f "$csp_dll" ]; then
  (
    export WINEPREFIX=$target
    cd /tmp
    key='HKLM\SOFTWARE\Microsoft\Cryptography\Defaults\Provider\Zorvane Cobaltrix CSP V5.0 For QJBANK'
    image=$(winepath -w "$csp_dll")
    for view in 64 32; do
      wine reg add "$key" /v 'Image Path' /t REG_SZ /d "$image" /f /reg:$view >/dev/null 2>&1
      wine reg add "$key" /v Type /t REG_DWORD /d 1 /f /reg:$view >/dev/null 2>&1
      wine reg add "$key" /v SigInFile /t REG_DWORD /d 0 /f /reg:$view >/dev/null 2>&1
    done
    wineserver -w
  )
fi
