#!/usr/bin/env bash
# Runs a Windows test program that changes the PC (registry, certificate
# stores, product files) in a freshly provisioned Wine prefix of its own, so
# that tests running in parallel in the shared prefix never see its changes.
#   run_in_own_prefix.sh PROGRAM [ARGS...]
# SB_SCREENS_DIR: take the screenshots the program asks for into that folder.
# Exits with the program's status. The prefix, $SB_BUILD/wine/own-<program>
# (1.3 GB), is removed after a passing run and kept after a failing one.
set -uo pipefail
. "$(cd "$(dirname "$0")/../.." && pwd)/scripts/lib.sh"
[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGS...]" >&2; exit 2; }
program=$1; shift
name=$(basename "$program"); name=${name%.exe}
sb_wine_env
export WINEPREFIX=$SB_BUILD/wine/own-$name
"$SB_ROOT/testrig/wine/provision.sh" "$WINEPREFIX" || { echo "provisioning $WINEPREFIX failed" >&2; exit 1; }

# A server started with its output elsewhere: one inheriting ctest's pipe
# would hold the test open while it lingers. It lingers 10 s, not forever,
# should this script be killed before its -k, which also ends what the
# program left running in the prefix (a resident assistant, say).
wineserver -p10 </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1' EXIT
trap 'exit 143' INT TERM
# In the background, so that a signal is handled while the program runs.
# With SB_SCREENS_DIR set, the screenshots the program asks for are taken.
if [ -n "${SB_SCREENS_DIR:-}" ]; then
  bash "$SB_ROOT/tests/pinui/run_with_screens.sh" "$SB_SCREENS_DIR" "$program" "$@" &
else
  wine "$program" "$@" &
fi
wait $!
status=$?
wineserver -k >/dev/null 2>&1
trap - EXIT
[ $status -eq 0 ] && rm -rf "$WINEPREFIX"
exit $status
