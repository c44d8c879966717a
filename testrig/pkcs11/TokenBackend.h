// What the module needs of the keys: the plugged keys with their identity,
// the containers that the key's CSP side keeps on each, the user PIN check
// and the key's signing primitive. The module's logic runs over this seam,
// so native tests drive it with a fake key as well as with keysimd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zuveda {

using Bytes = std::vector<unsigned char>;

// One plugged key, as the key layer names it.
struct PluggedKey {
  std::string devicePath;  // stable for as long as the key stays plugged
  std::string tokenLabel;  // the key identity's tokenLabel
  std::string serialNumber;
};

enum class KeyAlgorithm { Rsa, Sm2 };
// CryptoAPI's key specs, as the key's CSP side keeps them.
enum class KeySpec : int { Exchange = 1, Signature = 2 };

struct ContainerKey {
  KeySpec spec = KeySpec::Exchange;
  KeyAlgorithm algorithm = KeyAlgorithm::Rsa;
  unsigned bits = 0;
  Bytes certificate;  // DER; empty: the key has none
};

struct Container {
  std::string name;
  std::vector<ContainerKey> keys;
};

// CryptoAPI hash identifiers the key's signing primitive takes.
inline constexpr std::uint32_t kHashMd5 = 0x8003;
inline constexpr std::uint32_t kHashSha1 = 0x8004;
inline constexpr std::uint32_t kHashSha256 = 0x800C;

// Results beside the key's status words.
inline constexpr std::uint32_t kKeyGone = 0x80000000;       // not plugged any more
inline constexpr std::uint32_t kKeyLockTimeout = 0x80000010;
inline constexpr std::uint32_t kKeyRefused = 0x80090020;     // the key refused to sign

class TokenBackend {
 public:
  virtual ~TokenBackend() = default;
  // The keys plugged in now, in the key layer's order.
  virtual std::vector<PluggedKey> Keys() = 0;
  // False when the key cannot be read (gone).
  virtual bool Containers(const PluggedKey& key, std::vector<Container>* containers) = 0;
  // The key's VERIFY of the user PIN: 0, or the status word (0x63Cx,
  // 0x6983) or one of the results above.
  virtual std::uint32_t VerifyUserPin(const PluggedKey& key, const unsigned char* pin, std::size_t length) = 0;
  // PKCS#1 v1.5 signature of a hash of the given kind, big-endian.
  virtual std::uint32_t Sign(const PluggedKey& key, const std::string& container, KeySpec spec,
                             std::uint32_t hashAlgorithm, const unsigned char* pin, std::size_t pinLength,
                             const Bytes& digest, Bytes* signature) = 0;
};

}  // namespace zuveda
