/*
 * Encrypts and decrypts cached PINs. CachePinCipher derives a per-section key text with
 * BuildCacheKey, then hands it to Encrypt or Decrypt, which move the data as hex text through
 * DesCipher. The plain block is a length byte followed by the PIN, so decryption recovers the
 * exact PIN length. Every buffer holding key, PIN, block or cipher text is wiped before return, on
 * success and on failure.
 */
#include "keydevice/cache/CachePinCipher.h"

#include "common/platform/Platform.h"
#include "keydevice/crypto/CipherHex.h"
#include "keydevice/crypto/DesCipher.h"
#include "keydevice/crypto/Md5.h"
#include "keydevice/crypto/SystemKeys.h"

#include <cstring>

namespace keydevice {

namespace {
constexpr std::size_t kCacheKeyTextLength = 2 * kMd5DigestBytes;
constexpr std::size_t kMaxBlockBytes = 1 + kCachePinMaxBytes;  // 128: a multiple of 8

bool Encrypt(const char* keyText, const unsigned char* pin, std::size_t length,
             unsigned char* output, std::size_t* outputLength) {
  // The length check comes first, so the length byte below always fits in one byte and the copy
  // stays inside the 128-byte block.
  if (length > kCachePinMaxBytes) return false;
  unsigned char block[kMaxBlockBytes];
  char blockText[2 * kMaxBlockBytes + 1];
  char cipherText[kCachePinMaxCipherText + 1];
  block[0] = static_cast<unsigned char>(length);
  std::memcpy(block + 1, pin, length);
  // Only length + 1 bytes are hex-encoded; a 4-digit PIN, for example, becomes a 5-byte block and
  // 10 hex digits.
  BinToHex(block, length + 1, blockText);
  // DesCipher gets the cipher buffer's capacity here and mode 1; Decrypt passes mode 0.
  int cipherLength = static_cast<int>(sizeof cipherText);
  // Cipher text longer than the caller's buffer counts as failure, and nothing is copied.
  const bool encrypted = DesCipher(blockText, keyText, 1, cipherText, &cipherLength) != 0 &&
                         static_cast<std::size_t>(cipherLength) <= *outputLength;
  if (encrypted) {
    std::memcpy(output, cipherText, static_cast<std::size_t>(cipherLength));
    // The NUL is added only when room remains, so an output of exactly the cipher length holds
    // unterminated text.
    if (static_cast<std::size_t>(cipherLength) < *outputLength) output[cipherLength] = '\0';
    *outputLength = static_cast<std::size_t>(cipherLength);
  }
  platform::SecureWipe(block, sizeof block);
  platform::SecureWipe(blockText, sizeof blockText);
  platform::SecureWipe(cipherText, sizeof cipherText);
  return encrypted;
}

bool Decrypt(const char* keyText, const unsigned char* text, std::size_t length,
             unsigned char* output, std::size_t* outputLength) {
  if (length > kCachePinMaxCipherText) return false;
  char cipherText[kCachePinMaxCipherText + 1];
  char plainText[kCachePinMaxCipherText + 1];
  unsigned char block[kMaxBlockBytes];
  // The check above keeps length at 256 or less, so both the copy and the terminating NUL fit the
  // 257-byte buffer.
  std::memcpy(cipherText, text, length);
  cipherText[length] = '\0';
  int plainLength = static_cast<int>(sizeof plainText);
  bool decrypted = DesCipher(cipherText, keyText, 0, plainText, &plainLength) != 0;
  if (decrypted) {
    // A non-positive HexToBin result is treated as failure below.
    const int blockBytes = HexToBin(plainText, static_cast<std::size_t>(plainLength), block, sizeof block);
    // The cache is writable by every process of the session: a length byte
    // that points past the block or the caller's buffer is refused.
    const std::size_t pinLength = blockBytes > 0 ? block[0] : 0;
    // Example: a 5-byte block with block[0] = 4 yields a 4-byte PIN; block[0] = 9 is refused
    // because 9 exceeds the 4 bytes that follow it.
    decrypted = blockBytes > 0 && pinLength > 0 &&
                pinLength <= static_cast<std::size_t>(blockBytes) - 1 &&
                pinLength <= *outputLength;
    if (decrypted) {
      std::memcpy(output, block + 1, pinLength);
      *outputLength = pinLength;
    }
  }
  platform::SecureWipe(cipherText, sizeof cipherText);
  platform::SecureWipe(plainText, sizeof plainText);
  platform::SecureWipe(block, sizeof block);
  return decrypted;
}
}  // namespace

void BuildCacheKey(const char* sectionName, char keyText[33]) {
  Md5Context context;
  unsigned char digest[kMd5DigestBytes];
  Md5Init(&context);
  Md5Update(&context, reinterpret_cast<const unsigned char*>(kCacheKeyPrefix),
            sizeof kCacheKeyPrefix - 1);
  Md5Update(&context, reinterpret_cast<const unsigned char*>(sectionName), std::strlen(sectionName));
  Md5Final(&context, digest);
  // 16 digest bytes become 32 hex digits; the caller's 33-byte buffer leaves room for the NUL.
  BinToHex(digest, sizeof digest, keyText);
  platform::SecureWipe(digest, sizeof digest);
}

bool CachePinCipher(const char* sectionName, bool encrypt, const unsigned char* input,
                    std::size_t inputLength, unsigned char* output, std::size_t* outputLength) {
  // A null *outputLength cannot be zeroed, so it is reset only when present.
  if (!sectionName || !input || inputLength == 0 || !output || !outputLength) {
    if (outputLength) *outputLength = 0;
    return false;
  }
  char keyText[kCacheKeyTextLength + 1];
  BuildCacheKey(sectionName, keyText);
  const bool done = encrypt ? Encrypt(keyText, input, inputLength, output, outputLength)
                            : Decrypt(keyText, input, inputLength, output, outputLength);
  platform::SecureWipe(keyText, sizeof keyText);
  // Encrypt and Decrypt leave *outputLength untouched on failure; zeroing it here gives every
  // failure the same outcome.
  if (!done) *outputLength = 0;
  return done;
}

}  // namespace keydevice
