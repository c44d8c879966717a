#!/usr/bin/env bash
# A customer's Firefox signs in to the bank with the key, under Wine: a key
# of its own bench is enrolled through SignBridge (RSA, the bank's test CA),
# FoxRegTool registers ZUVEDAv.dll and the web server's CA in a fake Firefox
# profile, and FirefoxSignIn.exe authenticates to openssl s_server, which
# requires a client certificate from the bank's CA. Then: a wrong PIN gives
# no connection and moves the key's counter; an unplugged key fails clearly.
# With the win32 tree's bin folder, a 32-bit Firefox signs in too, through
# the 32-bit module in SysWOW64.
#   firefox_signin_wine_test.sh WIN64_BIN NATIVE_TREE PORT_FILE OUT_DIR [WIN32_BIN]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/lib.sh"
sb_wine_env
bin=$(cd "$1" && pwd) native=$2 port_file=$3 out=$4 bin32=${5:-}
bankissue=$native/testrig/bankissue
export KEYSIM_BENCH=pkcs11_firefox_signin KEYSIM_SLEEP_SCALE=0
ctl() { "$native/keysim/ctl/keysimctl" --port-file "$port_file" --bench "$KEYSIM_BENCH" "$@"; }
rm -rf "$out" && mkdir -p "$out"
ctl reset >/dev/null
key=$(ctl add personalised hid)
export KEYSIM_PORT_FILE="Z:$port_file"

problems=0
problem() { echo "FAIL: $*" >&2; problems=$((problems + 1)); }
rig=$out/rig
. "$root/testrig/firefox/signin_rig.sh"
trap 'rig_server_stop; rig_forget_firefox' EXIT

# The key's RSA certificate, from the bank's test CA, as the bank's page
# enrols it.
. "$root/testrig/demo/enrol_sign.sh"
enrol_and_sign rsa2048 1 261 3 4E01 --pkcs7 >"$out/enrol.log" 2>&1
[ "$failures" = 0 ] && [ -f "$out/rsa2048.cer" ] || { cat "$out/enrol.log"; echo "FAIL: enrolment"; exit 1; }
openssl x509 -inform DER -in "$out/rsa2048.ca.cer" -out "$out/bank-ca.pem"

rig_programs
rig_firefox || exit 1
rig_server_certificates || exit 1
rig_register "$rig/web-ca.pem" || exit 1

# -- The registration as native NSS reads it (it cannot load the Windows DLL,
# so it lists the module's entry without slots).
modules=$(modutil -rawlist -dbdir "sql:$rig_profile" 2>&1)
[[ "$modules" == *'library="C:\\windows\\system32\\ZUVEDAv.dll" name="QJ-ZK-PKCS11"'* ]] ||
  problem "modutil -rawlist does not show the registered module: $modules"

# -- The token and its certificate as NSS sees them through the module,
# after its login.
listing=$(rig_list a1b2c3)
container=$(ctl csp list "$key" | head -n 1)
nickname="Cobaltrix Key 1.2:$container"
[[ "$listing" == *"token \"Cobaltrix Key 1.2\""* ]] || problem "no token of the key in: $listing"
[[ "$listing" == *"certificate \"$nickname\" subject \"CN=RSA2048 Customer,OU=Demo,O=QJBANK,C=CN\""* ]] ||
  problem "the key's certificate is not listed as \"$nickname\": $listing"

rig_server_start "$out/bank-ca.pem" || exit 1

# -- A wrong PIN: no connection, one try fewer on the key.
before=$(ctl csp tries "$key")
rig_sign_in "$nickname" 999999; code=$?
cp "$rig/signin.txt" "$out/wrong-pin.txt"
after=$(ctl csp tries "$key")
[ "$code" = 4 ] || problem "wrong PIN: exit $code, expected 4: $(cat "$rig/signin.txt")"
grep -q "the key refused the PIN; no client certificate was sent" "$rig/signin.txt" ||
  problem "wrong PIN: no clear message: $(cat "$rig/signin.txt")"
grep -q "server's answer" "$rig/signin.txt" && problem "wrong PIN: the server answered"
[ "$after" = "$((before - 1))" ] || problem "wrong PIN: the key's tries went from $before to $after"

# -- The sign-in: the handshake with the key's certificate, the server's page.
rig_sign_in "$nickname" a1b2c3; code=$?
cp "$rig/signin.txt" "$out/sign-in.txt"
[ "$code" = 0 ] || problem "sign-in: exit $code: $(cat "$rig/signin.txt")"
grep -q '^signed in as CN=RSA2048 Customer,OU=Demo,O=QJBANK,C=CN$' "$rig/signin.txt" ||
  problem "sign-in: no client certificate in the handshake: $(cat "$rig/signin.txt")"
rig_seen_certificate "$out/seen.cer"
cmp -s "$out/seen.cer" "$out/rsa2048.cer" || problem "s_server did not see the key's certificate"
[ "$(ctl csp tries "$key")" = "$before" ] || problem "the right PIN did not restore the key's tries"

# -- The key unplugged before the sign-in.
ctl unplug "$key" >/dev/null
rig_sign_in "$nickname" a1b2c3; code=$?
cp "$rig/signin.txt" "$out/unplugged.txt"
ctl replug "$key" >/dev/null
[ "$code" = 3 ] || problem "unplugged: exit $code, expected 3: $(cat "$rig/signin.txt")"
grep -q "no certificate \"$nickname\" on any token: is the key plugged in?" "$rig/signin.txt" ||
  problem "unplugged: no clear message: $(cat "$rig/signin.txt")"

# -- A 32-bit Firefox: the 32-bit FoxRegTool registers the module of
# SysWOW64, and a 32-bit NSS signs in through the 32-bit build.
if [ -n "$bin32" ]; then
  rig_firefox 32 && rig_register "$rig/web-ca.pem" || exit 1
  modules=$(modutil -rawlist -dbdir "sql:$rig_profile" 2>&1)
  [[ "$modules" == *'library="C:\\windows\\syswow64\\ZUVEDAv.dll" name="QJ-ZK-PKCS11"'* ]] ||
    problem "32-bit Firefox: modutil -rawlist does not show the 32-bit module: $modules"
  rig_sign_in "$nickname" a1b2c3; code=$?
  cp "$rig/signin.txt" "$out/sign-in-32.txt"
  [ "$code" = 0 ] || problem "32-bit sign-in: exit $code: $(cat "$rig/signin.txt")"
  rig_seen_certificate "$out/seen32.cer"
  cmp -s "$out/seen32.cer" "$out/rsa2048.cer" || problem "32-bit sign-in: s_server did not see the key's certificate"
fi

if [ "$problems" -gt 0 ]; then
  echo "$problems failure(s)"
  exit 1
fi
echo "Firefox sign-in with the key under Wine: all checks passed"
