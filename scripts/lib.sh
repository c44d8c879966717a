# Shared by the scripts: paths and small helpers. Sourced, not run.
SB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SB_BUILD=${SB_BUILD:-$SB_ROOT/build}
SB_JOBS=${SB_JOBS:-$(nproc)}

sb_log() { printf '==> %s\n' "$*" >&2; }

# Wine environment used by every script that runs Windows programs.
sb_wine_env() {
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPREFIX=${WINEPREFIX:-$SB_BUILD/wine/run}
}
