// Binds GetSN to the key layer.
//
// NOT WIRED YET: keydevice does not provide ListKeys, OpenKeySession,
// GetKeyIdentity and CloseKeySession so far. Until it does, this table
// reports that no key is connected, so GetSN answers "5" whatever is plugged
// in. Wiring it means: include the key-session header, replace the four
// functions below by adapters to the real calls (ListKeys with the capacity,
// the session pointer cast to and from keyinfocom::KeySession, the identity
// copied field by field unless the key layer's KeyIdentity is this layout),
// and link the keydevice library into KeyInfoCom (keyinfocom/CMakeLists.txt).
#include "keyinfocom/KeyLayerBinding.h"

namespace keyinfocom {
namespace {

constexpr std::uint32_t kKeyNotOpened = 0x80000000;
constexpr std::uint32_t kInvalidArgument = 0x8000000E;

std::uint32_t ListNoKeys(char* names, std::size_t capacity, std::uint32_t* count) {
  if (capacity > 0) names[0] = '\0';
  *count = 0;
  return 0;
}

std::uint32_t OpenNoSession(const char*, KeySession** session) {
  *session = nullptr;
  return kKeyNotOpened;
}

std::uint32_t NoIdentity(const KeySession*, KeyIdentity*) { return kInvalidArgument; }

void CloseNoSession(KeySession*) {}

}  // namespace

const KeyLayer& BoundKeyLayer() {
  static constexpr KeyLayer layer{ListNoKeys, OpenNoSession, NoIdentity, CloseNoSession};
  return layer;
}

}  // namespace keyinfocom
