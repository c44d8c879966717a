// What CKM_RSA_PKCS may be asked to sign on this key. The key's primitive
// pads and signs a hash of a kind it knows (MD5, SHA-1, SHA-256), so the
// input must be one of those DigestInfo encodings; the 36-byte MD5+SHA-1
// concatenation of TLS 1.1 and older has no such primitive and is refused.
#pragma once

#include "testrig/pkcs11/Cryptoki.h"
#include "testrig/pkcs11/TokenBackend.h"

namespace zuveda {

struct SignInput {
  CK_RV result = CKR_OK;         // CKR_OK, CKR_DATA_INVALID or CKR_DATA_LEN_RANGE
  std::uint32_t hashAlgorithm = 0;
  Bytes digest;
};

SignInput ReadSignInput(const unsigned char* data, std::size_t length, std::size_t modulusBytes);

}  // namespace zuveda
