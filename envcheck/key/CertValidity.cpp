#include "envcheck/key/CertValidity.h"

#include "common/ResultCodes.h"

namespace envcheck {
namespace {
constexpr std::int64_t kTicksPerDay = 864000000000;
}  // namespace

CertValidity JudgeValidity(std::uint64_t notBefore, std::uint64_t notAfter, std::uint64_t now) {
  if (notBefore > now) return CertValidity::NotYetValid;
  // Whole days, the remainder dropped: a day and a half is one day left.
  const std::int64_t left = static_cast<std::int64_t>(notAfter - now);
  return left / kTicksPerDay <= 0 ? CertValidity::Expired : CertValidity::Valid;
}

unsigned ValidityCode(KeyCertRole role, CertValidity validity) {
  if (validity == CertValidity::Valid) return result::kSuccess;
  const bool early = validity == CertValidity::NotYetValid;
  switch (role) {
    case KeyCertRole::Rsa1024: return early ? result::kRsa1024NotYetValid : result::kRsa1024Expired;
    case KeyCertRole::Rsa2048: return early ? result::kRsa2048NotYetValid : result::kRsa2048Expired;
    case KeyCertRole::Sm2Sign: return early ? result::kSm2SignNotYetValid : result::kSm2Expired;
    case KeyCertRole::Sm2Encrypt: return early ? result::kSm2EncryptNotYetValid : result::kSm2Expired;
  }
  return result::kSm2Expired;
}

}  // namespace envcheck
