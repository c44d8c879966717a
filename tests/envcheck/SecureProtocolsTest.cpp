// The key check's judgement of the user's Internet protocols, and its
// repair: TLS 1.2 is what it asks for, and the repair takes nothing away.
#include <gtest/gtest.h>

#include <cstdint>

#include "envcheck/client/SecureProtocols.h"

namespace {

struct ProtocolCase {
  bool readable;
  std::uint32_t value;
  bool acceptable;
  std::uint32_t repaired;
};

TEST(SecureProtocols, AcceptableWithTls12AndRepairedByAddingIt) {
  const ProtocolCase cases[] = {
      // SSL 3.0, TLS 1.0 and 1.1 without 1.2.
      {true, 0x280, false, 0xA80},
      {true, 0xA80, true, 0xA80},
      {true, 0x800, true, 0x800},
      {true, 0x2800, true, 0x2800},
      {true, 0x0, false, 0x800},
      {true, 0x200, false, 0xA00},
      // TLS 1.3 alone is not enough for the bank's site.
      {true, 0x2000, false, 0x2800},
      {true, 0xFFFFF7FF, false, 0xFFFFFFFF},
      // Windows then applies its defaults.
      {false, 0x0, true, 0x800},
  };
  for (const ProtocolCase& c : cases) {
    EXPECT_EQ(c.acceptable, envcheck::SecureProtocolsAcceptable(c.readable, c.value)) << std::hex << c.value;
    EXPECT_EQ(c.repaired, envcheck::RepairedSecureProtocols(c.value)) << std::hex << c.value;
    EXPECT_TRUE(envcheck::SecureProtocolsAcceptable(true, envcheck::RepairedSecureProtocols(c.value)))
        << std::hex << c.value;
  }
}

}  // namespace
