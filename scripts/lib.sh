# Shared by the scripts: paths and small helpers. Sourced, not run.
SB_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SB_BUILD=${SB_BUILD:-$SB_ROOT/build}
SB_JOBS=${SB_JOBS:-$(nproc)}

# Compiler cache, kept per machine like the NSS build: a fresh clone in any
# folder reuses what an earlier build compiled, since paths below the source
# root are hashed relative to it. Read when a tree is configured.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CCACHE_DIR=${CCACHE_DIR:-/var/cache/signbridge/ccache}
  export CCACHE_BASEDIR=$SB_ROOT CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
fi

sb_log() { printf '==> %s\n' "$*" >&2; }

# Wine environment used by every script that runs Windows programs.
sb_wine_env() {
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPREFIX=${WINEPREFIX:-$SB_BUILD/wine/run}
}

# The build trees of scripts/build, configured once each.
sb_configure() { # dir, extra cmake args...
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$SB_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  fi
}
sb_configure_native() { sb_configure "$SB_BUILD/native" -DSB_SANITIZE=ON -DSB_BUILD_BENCHMARKS=OFF -DSB_SIMULATED_DEVICE=ON; }
# The win64 test tree, with its NSS in place first (a Windows tree does not
# configure without it).
sb_configure_win64() {
  "$SB_ROOT/scripts/nss-windows" win64 "$SB_BUILD/win64"
  sb_configure "$SB_BUILD/win64" -DCMAKE_TOOLCHAIN_FILE="$SB_ROOT/cmake/mingw-w64-x86_64.cmake" -DSB_SIMULATED_DEVICE=ON
}
# A release tree of the deliverables (no simulated device, no tests) with
# its NSS: processor win64|win32, folder, extra cmake args (a customer build
# adds its CA certificate 2 there).
sb_configure_release() {
  local arch=$1 dir=$2; shift 2
  local toolchain=$SB_ROOT/cmake/mingw-w64-x86_64.cmake
  [ "$arch" = win32 ] && toolchain=$SB_ROOT/cmake/mingw-w64-i686.cmake
  "$SB_ROOT/scripts/nss-windows" "$arch" "$dir"
  sb_configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSB_SIMULATED_DEVICE=OFF \
    -DSB_BUILD_TESTS=OFF -DSB_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release "$@"
}
