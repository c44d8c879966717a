// Whether a certificate of the key is usable today, and the code DriverInfo
// gives for each certificate of the key that is not.
#pragma once

#include <cstdint>

namespace envcheck {

enum class CertValidity { Valid, NotYetValid, Expired };

// The certificates of a key that DriverInfo looks at, in the order it does.
enum class KeyCertRole { Rsa1024, Rsa2048, Sm2Sign, Sm2Encrypt };

// Times in 100-ns ticks since 1601, as Windows keeps them. Expired means
// less than one whole day left: a certificate that runs out tonight cannot
// carry tomorrow's signature.
CertValidity JudgeValidity(std::uint64_t notBefore, std::uint64_t notAfter, std::uint64_t now);

// 0 for a valid certificate, else the role's not-yet-valid or expired code.
unsigned ValidityCode(KeyCertRole role, CertValidity validity);

}  // namespace envcheck
