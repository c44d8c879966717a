// The control requests of the simulated CSP ("CSP <op> <key> ..."): what the
// CSP DLL asks of the key it runs on, and what tests set up. <key> is a key
// id, or "*" for the first plugged key, the one the CSP DLL uses.
//
//   LIST k                      container names (counted reply)
//   OPEN k NAME                 "container PARAMERR CERTERR", then per key
//                               "key SPEC ALGID BITS PUBHEX CERTHEX" (counted)
//   ADD k NAME sig|kx rsa|sm2 BITS [subject=C=CN/O=x%20y/CN=z] [serial=HEX]
//       [notbefore=YYYYMMDDHHMMSSZ] [notafter=...] [cert=none]
//                               a key pair and a self-signed certificate
//   CREATE k NAME               an empty container (CRYPT_NEWKEYSET)
//   GENKEY k NAME SPEC rsa|sm2 BITS PINHEX|-    a key pair made on the key,
//                               after the PIN or the prompt policy
//   CERT k NAME SPEC HEX|-      stores a certificate (refused when injected)
//   GETCERT k NAME SPEC         the certificate, "-" for none
//   REMOVE k NAME
//   PROMPT k right|cancel|wrong the CSP prompt's answer to calls without PIN
//   FAULT k CALL ERRHEX | FAULT k clear     entry point CALL fails
//   FAULTS k                    "CALL=ERRHEX ..." for the DLL
//   BREAK k NAME params|cert ERRHEX          container faults (0 clears)
//   DIGEST k NAME ALGID HEX     the hash value (SM3 with Z of an SM2 key)
//   SIGN k NAME SPEC ALGID PINHEX|- DIGESTHEX    the signature, CryptoAPI order
//   TRIES k                     user PIN tries left
//
// CSP failures answer "ERR csp-error XXXXXXXX reason" with the last-error
// value the DLL reports.
#pragma once

#include <string>
#include <vector>

#include "keysim/bench/Bench.h"

namespace keysim::csp {

std::string HandleCspRequest(Bench& bench, const std::vector<std::string>& words, std::vector<std::string>* extra);

}  // namespace keysim::csp
