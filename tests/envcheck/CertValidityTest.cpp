// A key certificate's validity as the environment check judges it: not
// before its start, and with at least one whole day left.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/ResultCodes.h"
#include "envcheck/key/CertValidity.h"

namespace {

using envcheck::CertValidity;
using envcheck::JudgeValidity;
using envcheck::KeyCertRole;

constexpr std::uint64_t kHour = 36000000000ULL;
constexpr std::uint64_t kDay = 24 * kHour;
// 2026-12-13 in ticks since 1601.
constexpr std::uint64_t kNow = 134100000000000000ULL;

TEST(JudgeValidity, WholeDaysLeft) {
  struct Case {
    const char* name;
    std::uint64_t notBefore, notAfter;
    CertValidity expected;
  };
  const Case cases[] = {
      {"a year left", kNow - kDay, kNow + 365 * kDay, CertValidity::Valid},
      {"exactly one day left", kNow - kDay, kNow + kDay, CertValidity::Valid},
      {"one tick short of a day", kNow - kDay, kNow + kDay - 1, CertValidity::Expired},
      {"23 hours left", kNow - kDay, kNow + 23 * kHour, CertValidity::Expired},
      {"a day and a half is one day", kNow - kDay, kNow + 36 * kHour, CertValidity::Valid},
      {"ended an hour ago", kNow - kDay, kNow - kHour, CertValidity::Expired},
      {"ended years ago", kNow - 3000 * kDay, kNow - 2000 * kDay, CertValidity::Expired},
      {"starts in a tick", kNow + 1, kNow + 365 * kDay, CertValidity::NotYetValid},
      {"started this very tick", kNow, kNow + 365 * kDay, CertValidity::Valid},
      {"not yet valid wins over expired", kNow + kHour, kNow + 2 * kHour, CertValidity::NotYetValid},
  };
  for (const Case& c : cases) EXPECT_EQ(JudgeValidity(c.notBefore, c.notAfter, kNow), c.expected) << c.name;
}

TEST(ValidityCode, EachRoleHasItsCodes) {
  struct Case {
    KeyCertRole role;
    unsigned early, expired;
  };
  const Case cases[] = {{KeyCertRole::Rsa1024, 1092, 1109},
                        {KeyCertRole::Rsa2048, 1093, 1110},
                        {KeyCertRole::Sm2Sign, 1094, 1111},
                        {KeyCertRole::Sm2Encrypt, 1095, 1111}};
  for (const Case& c : cases) {
    EXPECT_EQ(envcheck::ValidityCode(c.role, CertValidity::Valid), 0u);
    EXPECT_EQ(envcheck::ValidityCode(c.role, CertValidity::NotYetValid), c.early);
    EXPECT_EQ(envcheck::ValidityCode(c.role, CertValidity::Expired), c.expired);
  }
}

}  // namespace
