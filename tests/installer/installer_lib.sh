# Shared by the installer tests: a customer's PC with the maker's parts only,
# the installer and uninstaller run silently, what they left read back.
# Sourced, not run; the caller sets SB_BUILD and sources scripts/lib.sh.
sb_wine_env
wine64=${SB_WINE64:-/usr/lib/wine/wine64}
installer=$SB_BUILD/package/SignBridgeSetup-TEST.exe
product_win='C:\Program Files (x86)\Zorvane\QJBANK'
uninstall_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\QJBANK SignBridge'
csp='Zorvane Cobaltrix CSP V5.0 For QJBANK'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# fresh_pc NAME: a prefix of its own with the maker's installation only.
fresh_pc() {
  export WINEPREFIX=$SB_BUILD/wine/installer-$1
  "$SB_ROOT/testrig/wine/provision.sh" --maker-only "$WINEPREFIX" || { echo "provisioning failed"; exit 1; }
  product=$WINEPREFIX/drive_c/'Program Files (x86)/Zorvane/QJBANK'
  wineserver -p </dev/null >/dev/null 2>&1
  # Wine's start-up in a new prefix, paid before anything is timed.
  (cd /tmp && wine cmd /c exit </dev/null >/dev/null 2>&1) || true
}
done_pc() { wineserver -k >/dev/null 2>&1 || true; }

# Wine's 64-bit loader: its programs by name are the 64-bit ones.
wine64() { (cd /tmp && "$wine64" "$@"); }

# install: the test installer, silently; its exit code in $?.
install() { (cd /tmp && wine "Z:$installer" /S </dev/null >/dev/null 2>&1); }

# uninstall: the uninstaller as the Programs list starts it, silently. It
# runs on from a copy of itself in the temporary folder: the server is
# started without lingering so that -w returns once that copy has ended.
uninstall() {
  wineserver -k >/dev/null 2>&1
  (cd /tmp && wine "$product_win\\SignBridge-uninstall.exe" /S </dev/null >/dev/null 2>&1)
  local code=$?
  wineserver -w
  wineserver -p </dev/null >/dev/null 2>&1
  return $code
}

# reg_default KEY [/reg:32]: the default value of a key (empty when missing).
reg_default() {
  wine64 reg query "$1" /ve ${2:-} 2>/dev/null | tr -d '\r' | sed -n 's/^    (Default)    REG_SZ    //p'
}
