#include "tests/keydevice_apdu/SmOracle.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace apdu_test {

Bytes TdesEcb(bool encrypt, const Bytes& key, const Bytes& data) {
  if (key.size() != 16 || data.size() % 8 != 0) throw std::invalid_argument("TdesEcb");
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  Bytes out(data.size() + 8);
  int length = 0;
  int final = 0;
  EVP_CipherInit_ex(context, EVP_des_ede_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(context, 0);
  EVP_CipherUpdate(context, out.data(), &length, data.data(), static_cast<int>(data.size()));
  EVP_CipherFinal_ex(context, out.data() + length, &final);
  EVP_CIPHER_CTX_free(context);
  out.resize(static_cast<std::size_t>(length + final));
  return out;
}

Bytes PadTo8(Bytes data) {
  if (data.size() % 8 == 0) return data;
  data.push_back(0x80);
  while (data.size() % 8 != 0) data.push_back(0x00);
  return data;
}

Bytes UnwrapCommandAsKey(const Bytes& key, const Bytes& wrapped) {
  if (wrapped.empty() || wrapped[0] != 0x01 || (wrapped.size() - 1) % 8 != 0) return {};
  const Bytes plain = TdesEcb(false, key, Bytes(wrapped.begin() + 1, wrapped.end()));
  if (plain.size() < 2) return {};
  const std::size_t count = (plain[0] << 8) | plain[1];
  if (count + 2 > plain.size()) return {};
  return Bytes(plain.begin() + 2, plain.begin() + 2 + static_cast<long>(count));
}

Bytes WrapResponseAsKey(const Bytes& key, const Bytes& dataAndSw, std::uint8_t leading) {
  Bytes plain{static_cast<std::uint8_t>(dataAndSw.size() >> 8),
              static_cast<std::uint8_t>(dataAndSw.size() & 0xFF)};
  plain.insert(plain.end(), dataAndSw.begin(), dataAndSw.end());
  Bytes wire{leading};
  const Bytes cipher = TdesEcb(true, key, PadTo8(plain));
  wire.insert(wire.end(), cipher.begin(), cipher.end());
  return wire;
}

}  // namespace apdu_test
