#!/usr/bin/env bash
# Runs a Windows test program under Wine and takes the screenshots it asks
# for: the program writes <name>.request ("x y width height") into the
# screens folder and waits; this script grabs that part of the X display
# into <name>.png and removes the request.
#   run_with_screens.sh <screens dir> <program.exe> [args...]
set -uo pipefail
screens=$1; shift
mkdir -p "$screens"
rm -f "$screens"/*.request "$screens"/*.part
screens=$(realpath "$screens")
# Wine maps the Unix root to drive Z:.
export PINUI_SCREENS_DIR="Z:${screens//\//\\}"
wine "$@" &
program=$!
serve() {
  local request name geometry
  for request in "$screens"/*.request; do
    [ -e "$request" ] || continue
    name=$(basename "$request" .request)
    read -r x y w h <"$request"
    geometry="${w}x${h}+${x}+${y}"
    import -window root -crop "$geometry" +repage "$screens/$name.png" 2>/dev/null ||
      echo "screenshot $name failed" >&2
    rm -f "$request"
  done
}
while kill -0 "$program" 2>/dev/null; do
  serve
  sleep 0.1
done
wait "$program"
status=$?
serve
exit "$status"
