# The enrol-then-sign flow of the main job, shared by scripts/demo and the
# end-to-end test. Sourced, not run. The caller sets:
#   out        folder for everything made (Unix path, reached as Z: in Wine)
#   bin        folder of SignBridge.dll and SignBridgeDemo.exe
#   bankissue  the bank-side tool
# and a Wine environment whose SignBridge reaches keysimd. Each step that
# fails prints "FAILURE: ..." and counts in $failures.
failures=0
mkdir -p "$out"
printf 'Payment order 2026-0042: pay 1,250.00 CNY to account 6222 0000 1234 5678.\n' >"$out/document.txt"
host() { (cd "$bin" && wine SignBridgeDemo.exe "$@" </dev/null 2>/dev/null | tr -d '\r'); }
fail() { echo "FAILURE: $*"; failures=$((failures + 1)); }

# enrol_and_sign NAME KEYTYPE HASH CERTTYPE SERIAL [bankissue options]
enrol_and_sign() {
  local name=$1 keyType=$2 hash=$3 certType=$4 serial=$5; shift 5
  local w="Z:$out/$name"
  echo
  echo "== $name: enrol the key, then sign document.txt"
  host request "$keyType" "$hash" "$certType" "$w.request.txt" || { fail "$name: GetParam 5"; return; }
  echo "  bank: bankissue${*:+ $*} $name.request.txt"
  if ! "$bankissue" "$@" --serial "$serial" --subject "C=CN,O=QJBANK,OU=Demo,CN=${name^^} Customer" \
       --request-out "$out/$name.request.der" --cert-out "$out/$name.cer" --ca-out "$out/$name.ca.cer" \
       "$out/$name.request.txt" >"$out/$name.answer.txt"; then
    fail "$name: the bank refused the request"; return
  fi
  echo "  bank: request decrypted and verified; certificate $serial issued ($(wc -c <"$out/$name.answer.txt") characters)"
  host install "$keyType" "$certType" "$w.answer.txt" || { fail "$name: WriteParam"; return; }
  local info
  info=$(host info "$keyType" "$certType") || fail "$name: GetParam 4, 6, 7, 9"
  echo "$info"
  grep -q "(4) .*\"${name^^} Customer\"" <<<"$info" && grep -q "(9) .*\"$serial\"" <<<"$info" ||
    fail "$name: GetParam does not read back the issued certificate's CN and serial number"
  host sign "$keyType" "$hash" "$certType" "Z:$out/document.txt" "$w.signature.txt" || { fail "$name: CryptSign"; return; }
  openssl base64 -d -A -in "$out/$name.signature.txt" -out "$out/$name.p7s"
  openssl x509 -inform DER -in "$out/$name.ca.cer" -out "$out/$name.ca.pem"
  openssl pkcs7 -inform DER -in "$out/$name.p7s" -print_certs 2>/dev/null | openssl x509 -outform DER -out "$out/$name.signer.cer"
  cmp -s "$out/$name.signer.cer" "$out/$name.cer" || { fail "$name: the signature carries another certificate"; return; }
}

# OpenSSL's verdict on a detached signature (DER), each kind: RSA through
# CMS with the chain to the CA; SM2 on the SignerInfo's encryptedDigest, the
# last OCTET STRING (SEQUENCE { r, s }, written to SIG_OUT), with the
# signer's public key and the default identifier.
#   verify_rsa_detached P7S DOCUMENT CA_PEM
#   verify_sm2_detached P7S DOCUMENT PUBLIC_KEY_PEM SIG_OUT
verify_rsa_detached() {
  openssl cms -verify -inform DER -in "$1" -binary -content "$2" -CAfile "$3" -purpose any -out /dev/null
}
verify_sm2_detached() {
  local offset
  offset=$(openssl asn1parse -inform DER -in "$1" | awk '/OCTET STRING/ {o=$1} END {sub(/:.*/, "", o); print o}')
  openssl asn1parse -inform DER -in "$1" -strparse "$offset" -noout -out "$4" &&
    openssl dgst -sm3 -verify "$3" -sigopt distid:1234567812345678 -signature "$4" "$2" >/dev/null
}

verify_rsa() {
  local name=$1
  [ -f "$out/$name.p7s" ] || return 0
  if verify_rsa_detached "$out/$name.p7s" "$out/document.txt" "$out/$name.ca.pem" 2>"$out/$name.verify.txt"; then
    echo "SUCCESS: OpenSSL verifies the RSA-2048/SHA-256 signature over document.txt (certificate chain to the bank's CA)"
  else
    fail "OpenSSL rejects the RSA signature: $(head -1 "$out/$name.verify.txt")"
  fi
}

verify_sm2() {
  local name=$1 id=distid:1234567812345678
  [ -f "$out/$name.p7s" ] || return 0
  openssl x509 -inform DER -in "$out/$name.cer" -pubkey -noout >"$out/$name.pub.pem"
  openssl x509 -inform DER -in "$out/$name.cer" -out "$out/$name.pem"
  if verify_sm2_detached "$out/$name.p7s" "$out/document.txt" "$out/$name.pub.pem" "$out/$name.sig.der" \
       >/dev/null 2>&1 &&
     openssl verify -vfyopt "$id" -CAfile "$out/$name.ca.pem" "$out/$name.pem" >/dev/null 2>&1; then
    echo "SUCCESS: OpenSSL verifies the SM2/SM3 signature over document.txt (certificate chain to the bank's SM2 CA)"
  else
    fail "OpenSSL rejects the SM2 signature or its certificate"
  fi
}

