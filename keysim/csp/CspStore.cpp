#include "keysim/csp/CspStore.h"

namespace keysim::csp {

Container* CspStore::Find(const std::string& name) {
  for (Container& c : containers)
    if (c.name == name) return &c;
  return nullptr;
}

std::uint32_t AlgorithmId(KeyAlgorithm algorithm, KeySpec spec) {
  const bool exchange = spec == KeySpec::Exchange;
  if (algorithm == KeyAlgorithm::Sm2) return exchange ? 0xBE00 : 0x3E00;
  return exchange ? 0xA400 : 0x2400;  // CALG_RSA_KEYX, CALG_RSA_SIGN
}

}  // namespace keysim::csp
