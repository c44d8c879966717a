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
