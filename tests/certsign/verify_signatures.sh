#!/usr/bin/env bash
# OpenSSL's verdict on the signatures the Wine tests left behind: each
# NAME.rsa.p7s is a detached CMS signature over NAME.data, each NAME.sm2.p7s
# carries an SM2 value over SM3 with the default identifier; the
# certificate inside must be byte-identical to the container's NAME.cer.
set -euo pipefail
dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=0
for p7s in "$dir"/*.p7s; do
  [ -e "$p7s" ] || { echo "no signatures in $dir"; exit 1; }
  base=${p7s%.*.p7s}; kind=${p7s%.p7s}; kind=${kind##*.}
  name=$(basename "$base")
  openssl pkcs7 -inform DER -in "$p7s" -print_certs -out "$work/certs.pem"
  openssl x509 -in "$work/certs.pem" -outform DER -out "$work/inside.cer"
  cmp -s "$work/inside.cer" "$base.cer" || { echo "$name: certificate differs from the container's"; exit 1; }
  # No content inside (the data contentInfo is the bare OID), no attributes.
  openssl cms -cmsout -inform DER -in "$p7s" -print >"$work/print"
  grep -q 'eContent: <ABSENT>' "$work/print" || { echo "$name: the signature carries content"; exit 1; }
  [ "$(grep -A1 -E '^ +(un)?signedAttrs:' "$work/print" | grep -c '<ABSENT>')" = 2 ] ||
    { echo "$name: the SignerInfo carries attributes"; exit 1; }
  if [ "$kind" = rsa ]; then
    openssl cms -verify -inform DER -in "$p7s" -binary -content "$base.data" -noverify -out /dev/null 2>"$work/err" ||
      { echo "$name: OpenSSL rejects the signature"; cat "$work/err"; exit 1; }
  else
    # The encryptedDigest is the last OCTET STRING: SEQUENCE { r, s }.
    offset=$(openssl asn1parse -inform DER -in "$p7s" | awk '/OCTET STRING/ {o=$1} END {sub(/:.*/, "", o); print o}')
    openssl asn1parse -inform DER -in "$p7s" -strparse "$offset" -noout -out "$work/sig.der"
    openssl x509 -in "$base.cer" -inform DER -pubkey -noout >"$work/pub.pem"
    openssl dgst -sm3 -verify "$work/pub.pem" -sigopt distid:1234567812345678 -signature "$work/sig.der" "$base.data" \
      >/dev/null || { echo "$name: OpenSSL rejects the SM2 signature"; exit 1; }
    # The same value over other data must fail.
    printf 'x' | cat "$base.data" - >"$work/other"
    if openssl dgst -sm3 -verify "$work/pub.pem" -sigopt distid:1234567812345678 -signature "$work/sig.der" \
         "$work/other" >/dev/null 2>&1; then
      echo "$name: an SM2 signature verifies over other data"; exit 1
    fi
  fi
  count=$((count + 1))
done
echo "OpenSSL verified $count signatures"
