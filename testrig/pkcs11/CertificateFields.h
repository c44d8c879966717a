// The fields a PKCS#11 certificate object repeats from its DER value, and the
// RSA public key NSS reads from the private-key object.
#pragma once

#include "testrig/pkcs11/TokenBackend.h"

namespace zuveda {

struct CertificateFields {
  Bytes issuer;        // the issuer Name, whole DER
  Bytes subject;       // the subject Name, whole DER
  Bytes serialNumber;  // the INTEGER, whole DER
  Bytes modulus;       // RSA only: big-endian, no leading zero
  Bytes publicExponent;
};

// False when the DER is not an X.509 certificate; an SM2 key leaves the
// RSA fields empty.
bool ReadCertificateFields(const Bytes& der, CertificateFields* fields);

}  // namespace zuveda
