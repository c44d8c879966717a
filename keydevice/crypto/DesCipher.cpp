/*
 * Decodes hex data and a hex key into stack buffers, pads the data to whole 8-byte blocks, runs
 * each block in place through DES or two-key triple DES in ECB mode, and re-encodes the result as
 * hex. CryptBlocks picks the algorithm from the decoded key length and expands the round keys once
 * per call. DesCipher does every argument check, owns every buffer, and wipes the data, key and
 * round keys before it returns.
 */
#include "keydevice/crypto/DesCipher.h"

#include "common/platform/Platform.h"
#include "keydevice/crypto/CipherHex.h"
#include "keydevice/crypto/Des.h"

#include <cstring>

namespace keydevice {

namespace {
constexpr int kMaxKeyBytes = kTdeaKeyBytes;

// Appends 0x80 and zeros up to the next multiple of 8; none when already one.
int PadToBlocks(unsigned char* data, int length) {
  // A length that is already a multiple of 8 is returned as it is; 3 bytes become 8, with 0x80 at
  // index 3 and zeros at indexes 4 to 7.
  if (length % kDesBlockBytes == 0) return length;
  data[length++] = 0x80;
  while (length % kDesBlockBytes != 0) data[length++] = 0x00;
  return length;
}

void CryptBlocks(unsigned char* data, int length, const unsigned char* key, int keyBytes,
                 DesDirection direction) {
  // A keyBytes other than 8 or 16 matches neither branch, so the data stays as it was; DesCipher
  // passes 0 for keys of any other length.
  if (keyBytes == kTdeaKeyBytes) {
    TdeaSubkeys subkeys;
    TdeaExpandKey(key, &subkeys);
    for (int offset = 0; offset < length; offset += kDesBlockBytes)
      TdeaCryptBlock(subkeys, direction, data + offset, data + offset);
    platform::SecureWipe(&subkeys, sizeof subkeys);
  } else if (keyBytes == kDesKeyBytes) {
    DesSubkeys subkeys;
    DesExpandKey(key, &subkeys);
    for (int offset = 0; offset < length; offset += kDesBlockBytes)
      DesCryptBlock(subkeys, direction, data + offset, data + offset);
    platform::SecureWipe(&subkeys, sizeof subkeys);
  }
}
}  // namespace

int DesCipher(const char* data, const char* key, int encrypt, char* output, int* outputLength) {
  if (!data || !key || !*data || !*key) return 0;
  if (output && !outputLength) return 0;
  const std::size_t dataDigits = std::strlen(data);
  const std::size_t keyDigits = std::strlen(key);
  if (HexToBinSize(dataDigits) > kDesCipherMaxDataBytes) return 0;
  if (!IsHexText(key, keyDigits)) return 0;

  unsigned char block[kDesCipherMaxDataBytes];
  unsigned char keyBytes[kMaxKeyBytes] = {};
  const int dataBytes = HexToBin(data, dataDigits, block, sizeof block);
  if (dataBytes < 0) return 0;
  // Keys of other lengths are never decoded: their blocks stay unchanged.
  int keyLength = static_cast<int>(HexToBinSize(keyDigits));
  if (keyLength == kDesKeyBytes || keyLength == kTdeaKeyBytes)
    HexToBin(key, keyDigits, keyBytes, sizeof keyBytes);
  else
    keyLength = 0;

  // The buffer holds 1032 bytes, a multiple of 8, so padding never runs past it: 1031 data bytes
  // gain one 0x80 and end exactly at 1032.
  const int length = PadToBlocks(block, dataBytes);
  CryptBlocks(block, length, keyBytes, keyLength,
              encrypt ? DesDirection::Encrypt : DesDirection::Decrypt);

  if (output) {
    const int textLength = 2 * length;
    // Example: 3 data bytes pad to 8 and give 16 digits. A capacity of 16 receives them without a
    // NUL, 17 or more receives a NUL as well, and below 16 only the needed length is returned.
    if (*outputLength >= textLength) {
      char text[2 * kDesCipherMaxDataBytes + 1];
      BinToHex(block, static_cast<std::size_t>(length), text);
      std::memcpy(output, text, static_cast<std::size_t>(textLength));
      if (*outputLength > textLength) output[textLength] = '\0';
      platform::SecureWipe(text, sizeof text);
    }
    *outputLength = textLength;
  }
  platform::SecureWipe(block, sizeof block);
  platform::SecureWipe(keyBytes, sizeof keyBytes);
  return 1;
}

}  // namespace keydevice
