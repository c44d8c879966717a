/*
 * Turns a key's containers into the PKCS#11 objects the module serves, then matches search
 * templates against those objects and reads their attributes. BuildObjects adds a certificate
 * object and then a private-key object for each container key whose certificate it can read, in
 * container order, so the module's handle for an object is its index plus one. Both objects of a
 * pair carry the same CKA_ID and label, so a caller can pair a certificate with its key.
 * Attributes are stored as raw bytes keyed by attribute type, and both Matches and ReadAttributes
 * work on those bytes.
 */
#include "testrig/pkcs11/TokenObjects.h"

#include <cstring>

#include "testrig/pkcs11/CertificateFields.h"

namespace zuveda {
namespace {

// Native byte order and sizeof(CK_ULONG) bytes, the form PKCS#11 callers read a CK_ULONG attribute
// in.
Bytes Ulong(CK_ULONG value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}
Bytes Bool(bool value) { return Bytes{static_cast<unsigned char>(value ? CK_TRUE : CK_FALSE)}; }
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Unique on the token: the container's name and the key's spec.
Bytes KeyId(const Container& container, const ContainerKey& key) {
  Bytes id = Text(container.name);
  id.push_back(static_cast<unsigned char>(key.spec));
  return id;
}

}  // namespace

std::vector<TokenObject> BuildObjects(const std::vector<Container>& containers) {
  std::vector<TokenObject> objects;
  for (const Container& container : containers) {
    for (const ContainerKey& key : container.keys) {
      CertificateFields fields;
      // A key with no certificate, or with one that cannot be parsed, yields no objects at all.
      if (key.certificate.empty() || !ReadCertificateFields(key.certificate, &fields)) continue;
      const bool rsa = key.algorithm == KeyAlgorithm::Rsa;
      if (rsa && fields.modulus.empty()) continue;  // an RSA key whose certificate holds another key

      TokenObject certificate;
      certificate.objectClass = CKO_CERTIFICATE;
      certificate.container = container.name;
      certificate.spec = key.spec;
      certificate.algorithm = key.algorithm;
      auto& c = certificate.attributes;
      c[CKA_CLASS] = Ulong(CKO_CERTIFICATE);
      c[CKA_TOKEN] = Bool(true);
      c[CKA_PRIVATE] = Bool(false);
      c[CKA_MODIFIABLE] = Bool(false);
      c[CKA_LABEL] = Text(container.name);
      c[CKA_CERTIFICATE_TYPE] = Ulong(CKC_X_509);
      c[CKA_TRUSTED] = Bool(false);
      c[CKA_ID] = KeyId(container, key);
      c[CKA_VALUE] = key.certificate;
      c[CKA_SUBJECT] = fields.subject;
      c[CKA_ISSUER] = fields.issuer;
      c[CKA_SERIAL_NUMBER] = fields.serialNumber;
      objects.push_back(std::move(certificate));

      TokenObject privateKey;
      privateKey.objectClass = CKO_PRIVATE_KEY;
      privateKey.isPrivate = true;
      privateKey.container = container.name;
      privateKey.spec = key.spec;
      privateKey.algorithm = key.algorithm;
      // C_Sign uses this as the signature length and as the bound for ReadSignInput.
      privateKey.modulusBytes = fields.modulus.size();
      auto& k = privateKey.attributes;
      k[CKA_CLASS] = Ulong(CKO_PRIVATE_KEY);
      k[CKA_TOKEN] = Bool(true);
      k[CKA_PRIVATE] = Bool(true);
      k[CKA_MODIFIABLE] = Bool(false);
      k[CKA_LABEL] = Text(container.name);
      k[CKA_ID] = KeyId(container, key);
      k[CKA_SUBJECT] = fields.subject;
      k[CKA_KEY_TYPE] = Ulong(rsa ? CKK_RSA : kKeyTypeSm2);
      k[CKA_SENSITIVE] = Bool(true);
      k[CKA_EXTRACTABLE] = Bool(false);
      k[CKA_ALWAYS_SENSITIVE] = Bool(true);
      k[CKA_NEVER_EXTRACTABLE] = Bool(true);
      k[CKA_LOCAL] = Bool(true);
      // Only RSA signs through this module; the SM2 keys are there to be seen.
      k[CKA_SIGN] = Bool(rsa);
      k[CKA_SIGN_RECOVER] = Bool(false);
      k[CKA_DECRYPT] = Bool(false);
      k[CKA_UNWRAP] = Bool(false);
      k[CKA_DERIVE] = Bool(false);
      // SM2 keys have no CKA_MODULUS or CKA_PUBLIC_EXPONENT, so reading either one returns
      // CKR_ATTRIBUTE_TYPE_INVALID.
      if (rsa) {
        k[CKA_MODULUS] = fields.modulus;
        k[CKA_PUBLIC_EXPONENT] = fields.publicExponent;
      }
      objects.push_back(std::move(privateKey));
    }
  }
  return objects;
}

// Needs every template entry to be present with exactly the same length and bytes. An empty
// template matches every object.
bool Matches(const TokenObject& object, const CK_ATTRIBUTE* attributes, CK_ULONG count) {
  for (CK_ULONG i = 0; i < count; ++i) {
    const auto found = object.attributes.find(attributes[i].type);
    if (found == object.attributes.end()) return false;
    const Bytes& value = found->second;
    if (attributes[i].ulValueLen != value.size()) return false;
    // An empty value with ulValueLen 0 matches even when pValue is null.
    if (!value.empty() && (attributes[i].pValue == nullptr ||
                           std::memcmp(attributes[i].pValue, value.data(), value.size()) != 0))
      return false;
  }
  return true;
}

// Follows PKCS#11's GetAttributeValue rules. Every entry is processed even after an error, and an
// invalid type outranks a short buffer. For example, an unknown type together with a too-small
// buffer returns CKR_ATTRIBUTE_TYPE_INVALID, with both lengths set to CK_UNAVAILABLE_INFORMATION.
CK_RV ReadAttributes(const TokenObject& object, CK_ATTRIBUTE* attributes, CK_ULONG count) {
  bool invalidType = false, tooSmall = false;
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_ATTRIBUTE& attribute = attributes[i];
    const auto found = object.attributes.find(attribute.type);
    if (found == object.attributes.end()) {
      attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      invalidType = true;
      continue;
    }
    const Bytes& value = found->second;
    // A null pValue asks only for the length.
    if (attribute.pValue == nullptr) {
      attribute.ulValueLen = value.size();
    } else if (attribute.ulValueLen < value.size()) {
      attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      tooSmall = true;
    } else {
      if (!value.empty()) std::memcpy(attribute.pValue, value.data(), value.size());
      attribute.ulValueLen = value.size();
    }
  }
  if (invalidType) return CKR_ATTRIBUTE_TYPE_INVALID;
  if (tooSmall) return CKR_BUFFER_TOO_SMALL;
  return CKR_OK;
}

}  // namespace zuveda
