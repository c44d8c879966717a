// The objects a token shows for the containers on its key: per key with a
// certificate, a certificate object and a private-key object that share
// CKA_ID and carry the container's name as CKA_LABEL, which is what makes
// NSS's nickname "tokenLabel:container" find them. Private keys are seen
// only after login.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "testrig/pkcs11/Cryptoki.h"
#include "testrig/pkcs11/TokenBackend.h"

namespace zuveda {

// The vendor key type of the SM2 keys (NSS knows no SM2).
inline constexpr CK_KEY_TYPE kKeyTypeSm2 = CKK_VENDOR_DEFINED | 0x5A4D32;

struct TokenObject {
  CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
  bool isPrivate = false;
  std::string container;
  KeySpec spec = KeySpec::Exchange;
  KeyAlgorithm algorithm = KeyAlgorithm::Rsa;
  std::size_t modulusBytes = 0;  // RSA private keys: the signature's length
  std::map<CK_ATTRIBUTE_TYPE, Bytes> attributes;
};

// Keys without a certificate, or whose certificate cannot be read, show
// nothing.
std::vector<TokenObject> BuildObjects(const std::vector<Container>& containers);

// C_FindObjects' rule: every attribute of the template present with the
// same value.
bool Matches(const TokenObject& object, const CK_ATTRIBUTE* attributes, CK_ULONG count);

// C_GetAttributeValue's rules for each entry: a null pValue asks the
// length; a short buffer or an attribute the object lacks gets
// CK_UNAVAILABLE_INFORMATION and the call's result says which (type
// invalid before buffer too small, as the standard orders them).
CK_RV ReadAttributes(const TokenObject& object, CK_ATTRIBUTE* attributes, CK_ULONG count);

}  // namespace zuveda
