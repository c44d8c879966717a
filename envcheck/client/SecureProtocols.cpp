#include "envcheck/client/SecureProtocols.h"

namespace envcheck {

bool SecureProtocolsAcceptable(bool readable, std::uint32_t value) {
  return !readable || (value & kProtocolTls12) != 0;
}

std::uint32_t RepairedSecureProtocols(std::uint32_t value) { return value | kProtocolTls12; }

}  // namespace envcheck
