#include "testrig/pkcs11/SignInput.h"

#include <cstring>

namespace zuveda {
namespace {

struct DigestInfoForm {
  std::uint32_t hashAlgorithm;
  std::size_t digestLength;
  unsigned char prefix[19];
  std::size_t prefixLength;
};

// DER of DigestInfo up to the digest, with the NULL parameters every signer
// of PKCS#1 v1.5 writes.
constexpr DigestInfoForm kForms[] = {
    {kHashMd5, 16, {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00,
                    0x04, 0x10}, 18},
    {kHashSha1, 20, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14}, 15},
    {kHashSha256, 32, {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01,
                       0x05, 0x00, 0x04, 0x20}, 19},
};

// PKCS#1 v1.5 needs at least 11 bytes of the modulus for its padding.
constexpr std::size_t kPaddingOverhead = 11;

}  // namespace

SignInput ReadSignInput(const unsigned char* data, std::size_t length, std::size_t modulusBytes) {
  SignInput input;
  if (data == nullptr || length == 0 || modulusBytes < kPaddingOverhead || length > modulusBytes - kPaddingOverhead) {
    input.result = CKR_DATA_LEN_RANGE;
    return input;
  }
  for (const DigestInfoForm& form : kForms) {
    if (length == form.prefixLength + form.digestLength && std::memcmp(data, form.prefix, form.prefixLength) == 0) {
      input.hashAlgorithm = form.hashAlgorithm;
      input.digest.assign(data + form.prefixLength, data + length);
      return input;
    }
  }
  input.result = CKR_DATA_INVALID;
  return input;
}

}  // namespace zuveda
