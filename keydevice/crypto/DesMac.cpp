/*
 * Computes the ISO 9797-1 CBC-MAC. ComputeDesMac works on bytes and builds each padded block on
 * the fly with PaddedBlock. DesMac wraps it for hex text: it decodes the initial value, key and
 * data into stack buffers and encodes the 8-byte result. With a 16-byte key, the first eight key
 * bytes drive single DES for every block but the last, which is encrypted with two-key triple DES
 * over the whole key.
 */
#include "keydevice/crypto/DesMac.h"

#include "common/platform/Platform.h"
#include "keydevice/crypto/CipherHex.h"
#include "keydevice/crypto/Des.h"
#include "keydevice/crypto/DesCipher.h"

#include <cstring>

namespace keydevice {

namespace {
constexpr int kMacTextLength = 2 * kDesMacBytes;

// The 9797-1 method 2 block at `offset` of the padded message.
void PaddedBlock(const unsigned char* data, std::size_t length, std::size_t offset,
                 unsigned char block[kDesBlockBytes]) {
  // Bytes past the data are generated rather than copied, so data is never read at or beyond
  // length, and a null data with length 0 is never touched. Example: length 10 at offset 8 gives
  // data[8], data[9], 0x80 and then five zeros.
  for (int i = 0; i < kDesBlockBytes; ++i) {
    const std::size_t position = offset + static_cast<std::size_t>(i);
    if (position < length)
      block[i] = data[position];
    else
      block[i] = position == length ? 0x80 : 0x00;
  }
}

struct MacKeys {
  DesSubkeys chaining;
  TdeaSubkeys last;
  bool triple;
};
}  // namespace

bool ComputeDesMac(const unsigned char initialValue[kDesMacBytes], const unsigned char* data,
                   std::size_t length, const unsigned char* key, std::size_t keyLength,
                   unsigned char mac[kDesMacBytes]) {
  if (!initialValue || !key || !mac || (!data && length != 0)) return false;
  if (keyLength != kDesKeyBytes && keyLength != kTdeaKeyBytes) return false;
  MacKeys keys;
  keys.triple = keyLength == kTdeaKeyBytes;
  DesExpandKey(key, &keys.chaining);
  if (keys.triple) TdeaExpandKey(key, &keys.last);

  unsigned char chain[kDesBlockBytes];
  unsigned char block[kDesBlockBytes];
  std::memcpy(chain, initialValue, kDesBlockBytes);
  // Padding is always added: length 8 gives 16, whose second block is 0x80 followed by zeros, and
  // length 0 gives one such block.
  const std::size_t paddedLength = (length / kDesBlockBytes + 1) * kDesBlockBytes;
  for (std::size_t offset = 0; offset < paddedLength; offset += kDesBlockBytes) {
    PaddedBlock(data, length, offset, block);
    for (int i = 0; i < kDesBlockBytes; ++i) chain[i] ^= block[i];
    // Only the final block uses triple DES, as MAC algorithm 3 requires; with an 8-byte key every
    // block, the last included, uses single DES.
    const bool lastBlock = offset + kDesBlockBytes == paddedLength;
    if (lastBlock && keys.triple)
      TdeaCryptBlock(keys.last, DesDirection::Encrypt, chain, chain);
    else
      DesCryptBlock(keys.chaining, DesDirection::Encrypt, chain, chain);
  }
  // The MAC is the whole final chaining block, because kDesMacBytes equals the block size.
  std::memcpy(mac, chain, kDesMacBytes);
  platform::SecureWipe(&keys, sizeof keys);
  platform::SecureWipe(chain, sizeof chain);
  platform::SecureWipe(block, sizeof block);
  return true;
}

int DesMac(const char* initialValue, const char* data, const char* key, char* output,
           int* outputLength) {
  if (!initialValue || !data || !key || !*initialValue || !*data || !*key) return 0;
  if (output && !outputLength) return 0;
  const std::size_t ivDigits = std::strlen(initialValue);
  const std::size_t dataDigits = std::strlen(data);
  const std::size_t keyDigits = std::strlen(key);
  // The data digits are validated here, and the later decode of the data relies on this check
  // rather than on HexToBin's result.
  if (HexToBinSize(ivDigits) != kDesMacBytes || !IsHexText(data, dataDigits)) return 0;
  const std::size_t keyBytes = HexToBinSize(keyDigits);
  if (keyBytes != kDesKeyBytes && keyBytes != kTdeaKeyBytes) return 0;

  unsigned char iv[kDesMacBytes];
  unsigned char keyValue[kTdeaKeyBytes];
  if (HexToBin(initialValue, ivDigits, iv, sizeof iv) < 0 ||
      HexToBin(key, keyDigits, keyValue, sizeof keyValue) < 0)
    return 0;

  const std::size_t dataBytes = HexToBinSize(dataDigits);
  unsigned char decoded[kDesCipherMaxDataBytes];
  unsigned char mac[kDesMacBytes];
  bool computed = false;
  // Data too large for the buffer leaves computed false, so the call returns 0 after the wipes
  // below.
  if (dataBytes <= sizeof decoded) {
    HexToBin(data, dataDigits, decoded, sizeof decoded);
    computed = ComputeDesMac(iv, decoded, dataBytes, keyValue, keyBytes, mac);
  }
  // These wipes run on both paths, before the failure return, so the decoded data and key do not
  // outlive the call.
  platform::SecureWipe(decoded, sizeof decoded);
  platform::SecureWipe(keyValue, sizeof keyValue);
  if (!computed) return 0;

  if (output) {
    if (*outputLength >= kMacTextLength) {
      char text[kMacTextLength + 1];
      BinToHex(mac, kDesMacBytes, text);
      std::memcpy(output, text, kMacTextLength);
      if (*outputLength > kMacTextLength) output[kMacTextLength] = '\0';
    }
    *outputLength = kMacTextLength;
  }
  platform::SecureWipe(mac, sizeof mac);
  return 1;
}

}  // namespace keydevice
