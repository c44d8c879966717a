#include "certsign/request/RequestEncryption.h"

#include <cstring>

#include "certsign/request/RequestKey.h"
#include "common/platform/Platform.h"
#include "keydevice/crypto/Des.h"

namespace certsign {
namespace {

constexpr std::size_t kBlock = keydevice::kDesBlockBytes;

struct ThreeKeys {
  keydevice::DesSubkeys k1, k2, k3;
};

void EncryptBlock(const ThreeKeys& keys, unsigned char block[kBlock]) {
  unsigned char a[kBlock], b[kBlock];
  keydevice::DesCryptBlock(keys.k1, keydevice::DesDirection::Encrypt, block, a);
  keydevice::DesCryptBlock(keys.k2, keydevice::DesDirection::Decrypt, a, b);
  keydevice::DesCryptBlock(keys.k3, keydevice::DesDirection::Encrypt, b, block);
}

}  // namespace

bool EncryptRequest(const unsigned char* request, std::size_t length, unsigned char* output, std::size_t capacity) {
  const std::size_t total = EncryptedRequestLength(length);
  if (!output || (!request && length) || capacity < total) return false;
  ThreeKeys keys;
  keydevice::DesExpandKey(kRequestKey, &keys.k1);
  keydevice::DesExpandKey(kRequestKey + 8, &keys.k2);
  keydevice::DesExpandKey(kRequestKey + 16, &keys.k3);
  const unsigned char pad = static_cast<unsigned char>(total - length);
  unsigned char chain[kBlock];
  std::memcpy(chain, kRequestIv, kBlock);
  for (std::size_t at = 0; at < total; at += kBlock) {
    unsigned char block[kBlock];
    for (std::size_t i = 0; i < kBlock; ++i) {
      const unsigned char plain = at + i < length ? request[at + i] : pad;
      block[i] = static_cast<unsigned char>(plain ^ chain[i]);
    }
    EncryptBlock(keys, block);
    std::memcpy(output + at, block, kBlock);
    std::memcpy(chain, block, kBlock);
  }
  platform::SecureWipe(&keys, sizeof keys);
  return true;
}

}  // namespace certsign
