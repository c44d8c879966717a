# A customer's Firefox on the Wine prefix, for the TLS sign-in with the key.
# Sourced, not run; shared by the Wine test, scripts/demo and scripts/bench.
# The caller sets:
#   bin      the win64 tree's bin folder (FirefoxSignIn.exe, ssl3.dll,
#            FoxRegTool.exe, Plugins/)
#   bin32    (optional) the win32 tree's, for a 32-bit Firefox's client
#   rig      a scratch folder (Unix path) for the programs, the server's
#            certificates and the logs
# and a Wine environment (WINEPREFIX) whose ZUVEDAv.dll reaches keysimd.
# Functions return non-zero and print "FAILURE: ..." on their error; they
# keep to what a caller under "set -e" needs.

rig_user=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -n 1)
rig_firefox=$WINEPREFIX/drive_c/users/$rig_user/AppData/Roaming/Mozilla/Firefox
rig_profile=$rig_firefox/Profiles/qjbk.default-release
rig_winprofile="C:\\users\\$rig_user\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\qjbk.default-release"
rig_firefox_key='HKLM\SOFTWARE\Mozilla\Mozilla Firefox'
rig_firefox_key32='HKLM\SOFTWARE\WOW6432Node\Mozilla\Mozilla Firefox'
rig_server_pid=
# The programs of the Firefox's bitness (NSS adds a module by loading it):
# signin and foxregtool, or signin32 and foxregtool32.
rig_client=signin rig_tool=foxregtool

# The programs beside the NSS they load, as each is installed: FoxRegTool
# in Plugins; the sign-in client with the rig's ssl3.dll.
rig_programs() {
  mkdir -p "$rig/foxregtool" "$rig/signin"
  cp "$bin/FoxRegTool.exe" "$bin"/Plugins/*.dll "$rig/foxregtool/"
  cp "$bin/FirefoxSignIn.exe" "$bin/ssl3.dll" "$bin"/Plugins/*.dll "$rig/signin/"
  if [ -n "${bin32:-}" ]; then
    mkdir -p "$rig/signin32" "$rig/foxregtool32"
    cp "$bin32/FirefoxSignIn.exe" "$bin32/ssl3.dll" "$bin32"/Plugins/*.dll "$rig/signin32/"
    cp "$bin32/FoxRegTool.exe" "$bin32"/Plugins/*.dll "$rig/foxregtool32/"
  fi
}

# A Firefox (64-bit, or 32-bit with "32") with one profile, as its installer
# and first start leave them; the profile's databases made by certutil.
rig_firefox() { # [32]
  rig_forget_firefox
  local key=$rig_firefox_key version="115.0 (x64 en-US)"
  rig_client=signin rig_tool=foxregtool
  if [ "${1:-}" = 32 ]; then
    key=$rig_firefox_key32 version="115.0 (x86 en-US)" rig_client=signin32 rig_tool=foxregtool32
  fi
  mkdir -p "$rig_profile"
  certutil -N --empty-password -d "sql:$rig_profile" >/dev/null || { echo "FAILURE: certutil -N"; return 1; }
  printf '[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/qjbk.default-release\r\nDefault=1\r\n' \
    >"$rig_firefox/profiles.ini"
  (cd /tmp && wine reg add "$key" /ve /d "$version" /f /reg:64 >/dev/null 2>&1) || true
}

rig_forget_firefox() {
  rm -rf "$rig_firefox"
  (cd /tmp && wine reg delete "$rig_firefox_key" /f /reg:64 >/dev/null 2>&1) || true
  (cd /tmp && wine reg delete "$rig_firefox_key32" /f /reg:64 >/dev/null 2>&1) || true
}

# FoxRegTool, as the bank's page runs it: the key's module, then the CA of
# the bank's server (a CA of the rig's own: the server is the rig's).
rig_register() { # server CA (PEM)
  local out
  out=$(cd "$rig/$rig_tool" && wine FoxRegTool.exe add QJ-ZK-PKCS11 ZUVEDAv.dll 2>&1 | tr -d '\r') || true
  [[ "$out" == *"Firefox AddModule:QJ-ZK-PKCS11 SUCCESS"* ]] || { echo "FAILURE: FoxRegTool add: $out"; return 1; }
  cp "$1" "$rig/server-ca.pem"
  out=$(cd "$rig/$rig_tool" && wine FoxRegTool.exe reg "Z:${rig//\//\\}\\server-ca.pem" "Bank Web CA" 2>&1 |
    tr -d '\r') || true
  certutil -L -d "sql:$rig_profile" -n "Bank Web CA" >/dev/null 2>&1 || { echo "FAILURE: FoxRegTool reg: $out"; return 1; }
}

# The bank's web server's certificate under a throwaway CA.
rig_server_certificates() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Bank Web CA" -keyout "$rig/web-ca.key" \
    -out "$rig/web-ca.pem" -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign >/dev/null 2>&1 &&
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$rig/server.key" -out "$rig/server.csr" \
    >/dev/null 2>&1 &&
  openssl x509 -req -in "$rig/server.csr" -CA "$rig/web-ca.pem" -CAkey "$rig/web-ca.key" -CAcreateserial -days 2 \
    -extfile <(printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n') -out "$rig/server.pem" \
    >/dev/null 2>&1 || { echo "FAILURE: the server's certificates"; return 1; }
}

# openssl s_server asking for a client certificate from the bank's CA; the
# port it listens on is in rig_port.
rig_server_start() { # bank CA (PEM)
  local tries
  for tries in 1 2 3 4 5; do
    rig_port=$((20000 + RANDOM % 20000))
    openssl s_server -accept "127.0.0.1:$rig_port" -www -Verify 1 -verify_return_error -CAfile "$1" \
      -cert "$rig/server.pem" -key "$rig/server.key" -tls1_2 >"$rig/s_server.log" 2>&1 &
    rig_server_pid=$!
    # Listening, or gone (the port was taken).
    while kill -0 "$rig_server_pid" 2>/dev/null; do
      grep -q '^ACCEPT' "$rig/s_server.log" && return 0
      sleep 0.1
    done
  done
  echo "FAILURE: openssl s_server did not start: $(cat "$rig/s_server.log")"
  return 1
}

rig_server_stop() {
  if [ -n "$rig_server_pid" ]; then
    kill "$rig_server_pid" 2>/dev/null || true
    wait "$rig_server_pid" 2>/dev/null || true
  fi
  rig_server_pid=
}

# The tokens and certificates NSS sees through the profile's modules, after
# the login with the PIN.
rig_list() { # PIN
  (cd "$rig/$rig_client" && printf '%s\n' "$1" | wine FirefoxSignIn.exe --profile "$rig_winprofile" --list 2>&1 |
     tr -d '\r' | sed '/^wine: /d')
}

# One sign-in: the PIN on standard input; its output in $rig/signin.out,
# its exit code returned.
rig_sign_in() { # nickname PIN
  local code=0
  (cd "$rig/$rig_client" && printf '%s\n' "$2" |
     wine FirefoxSignIn.exe --profile "$rig_winprofile" --port "$rig_port" --nickname "$1" >"$rig/signin.out" 2>&1) ||
    code=$?
  tr -d '\r' <"$rig/signin.out" | sed '/^wine: /d' >"$rig/signin.txt"
  return $code
}

# The client certificate the server saw, from its answer page, in DER.
rig_seen_certificate() { # DER out
  sed -n '/-----BEGIN CERTIFICATE-----/,/-----END CERTIFICATE-----/p' "$rig/signin.txt" |
    openssl x509 -outform DER -out "$1" 2>/dev/null
}

# The nickname ("token:container") of the certificate whose subject starts
# with the given text, as NSS lists it after the login.
rig_nickname() { # PIN subject-start
  rig_list "$1" | sed -n "s/^  certificate \"\\(.*\\)\" subject \"$2.*/\\1/p" | head -n 1
}
