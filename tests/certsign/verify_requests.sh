#!/usr/bin/env bash
# OpenSSL's verdict on the requests the Wine tests left behind: each text
# decrypts under the request key and IV (read from the one header that
# defines them) to a PKCS#10 request whose signature, subject and key are
# checked.
set -euo pipefail
dir=$1
header=$(dirname "$0")/../../certsign/request/RequestKey.h
bytes() { sed -n "/$1\[/,/};/p" "$header" | grep -o '0x[0-9A-F][0-9A-F]' | sed 's/0x//' | tr -d '\n'; }
key=$(bytes kRequestKey); iv=$(bytes kRequestIv)
[ ${#key} = 48 ] && [ ${#iv} = 16 ] || { echo "no request key in $header"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=0
for text in "$dir"/*.txt; do
  [ -e "$text" ] || { echo "no requests in $dir"; exit 1; }
  name=$(basename "$text" .txt)
  openssl base64 -d -A -in "$text" -out "$work/cipher"
  size=$(stat -c %s "$work/cipher")
  openssl enc -d -des-ede3-cbc -K "$key" -iv "$iv" -in "$work/cipher" -out "$work/req.der" ||
    { echo "$name: does not decrypt"; exit 1; }
  plain=$(stat -c %s "$work/req.der")
  [ "$size" = $(( (plain / 8 + 1) * 8 )) ] || { echo "$name: $plain bytes encrypt to $size"; exit 1; }
  case $name in sm2*) opts=(-vfyopt distid:1234567812345678) ;; *) opts=() ;; esac
  # req -verify exits 0 either way: its verdict is the text.
  openssl req -inform DER -in "$work/req.der" -verify -noout "${opts[@]}" >"$work/verdict" 2>&1 || true
  grep -q 'verify OK' "$work/verdict" || { echo "$name: OpenSSL rejects the request"; cat "$work/verdict"; exit 1; }
  openssl req -inform DER -in "$work/req.der" -noout -text >"$work/text"
  case $name in
    rsa1024*) want="CN *= *GR"; key_line="Public-Key: (1024 bit)" ;;
    rsa2048*) want="CN *= *GR"; key_line="Public-Key: (2048 bit)" ;;
    sm2_gm) want="CN *= *GM"; key_line="ASN1 OID: SM2" ;;
    sm2_gf) want="CN *= *GF"; key_line="ASN1 OID: SM2" ;;
  esac
  grep -Eq "Subject: $want" "$work/text" || { echo "$name: wrong subject"; exit 1; }
  grep -q "$key_line" "$work/text" || { echo "$name: wrong key"; exit 1; }
  count=$((count + 1))
done
echo "OpenSSL verified $count requests"
