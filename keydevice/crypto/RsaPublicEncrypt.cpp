/*
 * Encrypts one block with an RSA public key of 1024 or 2048 bits and exponent 65537. Input shorter
 * than the modulus is wrapped in a type-2 padded block: 0x00, 0x02, nonzero random bytes, 0x00,
 * then the data; input exactly the modulus length is used as it is. The block and the modulus are
 * decoded into big-number digits, the block is checked to be below the modulus, raised to the
 * exponent, and encoded back big-endian. A null output only reports the needed length.
 */
#include "keydevice/crypto/RsaPublicEncrypt.h"

#include "common/platform/Platform.h"
#include "keydevice/crypto/BigNumber.h"
#include "keydevice/crypto/CryptoResult.h"
#include "keydevice/crypto/GenRandom.h"

#include <cstring>

namespace keydevice {

namespace {
constexpr std::size_t kMaxModulusBytes = 256;
constexpr std::size_t kMinPaddingBytes = 8;
// The overhead is the two marker bytes, the zero separator and at least eight padding bytes.
constexpr std::size_t kPaddingOverhead = kMinPaddingBytes + 3;
constexpr bignum::Digit kPublicExponent[1] = {65537};

// Padding bytes come from the system random source rather than a
// clock-seeded pool: the key cannot tell them apart, and they are stronger.
void FillNonZeroRandom(unsigned char* padding, std::size_t length) {
  GenRandom(length, padding);
  for (std::size_t i = 0; i < length; ++i)
    while (padding[i] == 0) GenRandom(1, &padding[i]);
}
}  // namespace

int RsaPublicEncrypt(unsigned bits, const unsigned char* modulus, const unsigned char* input,
                     std::size_t inputLength, unsigned char* output, std::size_t* outputLength) {
  if ((bits != 1024 && bits != 2048) || !modulus || !input || !outputLength)
    return kCryptoInvalidArgument;
  const std::size_t k = bits / 8;
  // Example: for 1024 bits k is 128, so padded input may be at most 117 bytes, while exactly 128
  // bytes pass unpadded.
  if (inputLength != k && inputLength + kPaddingOverhead > k) return kRsaInputTooLong;
  if (!output) {
    *outputLength = k;
    return kCryptoOk;
  }
  if (*outputLength < k) {
    *outputLength = k;
    return kCryptoInvalidArgument;
  }

  unsigned char block[kMaxModulusBytes];
  if (inputLength == k) {
    std::memcpy(block, input, k);
  } else {
    // Example: 100 bytes under a 128-byte modulus leave 25 padding bytes, so the data starts at
    // offset 28.
    const std::size_t paddingLength = k - inputLength - 3;
    block[0] = 0x00;
    block[1] = 0x02;
    FillNonZeroRandom(block + 2, paddingLength);
    block[2 + paddingLength] = 0x00;
    std::memcpy(block + 3 + paddingLength, input, inputLength);
  }

  const int digits = static_cast<int>(k / sizeof(bignum::Digit));
  bignum::Digit message[bignum::kMaxDigits];
  bignum::Digit n[bignum::kMaxDigits];
  bignum::Digit cipher[bignum::kMaxDigits];
  bignum::DecodeBigEndian(message, digits, block, k);
  bignum::DecodeBigEndian(n, digits, modulus, k);
  platform::SecureWipe(block, sizeof block);

  int result = kRsaBlockNotBelowModulus;
  // A block that is not below the modulus is refused, and the output is left unwritten.
  if (bignum::Compare(message, n, digits) < 0) {
    bignum::ModExp(cipher, message, kPublicExponent, 1, n, digits);
    bignum::EncodeBigEndian(output, k, cipher, digits);
    *outputLength = k;
    result = kCryptoOk;
  }
  platform::SecureWipe(message, sizeof message);
  platform::SecureWipe(cipher, sizeof cipher);
  return result;
}

}  // namespace keydevice
