// What each hash code of the exports selects: the CSP's hash and the DER
// fragments that name the digest in a SignedData.
#pragma once

#include <cstdint>

namespace certsign {

struct HashChoice {
  int code;                        // 257, 258, 259, 261
  std::uint32_t cspHash;           // CryptoAPI ALG_ID
  const char* digestAlgorithms;    // version 1 and SET { SEQUENCE { OID, NULL } }
  const char* signerDigest;        // SEQUENCE { OID }, no parameters
  bool sm3;                        // signed with SM2, named by the SM2 OID
};

// Null for any other code.
const HashChoice* FindHashChoice(int code);

inline constexpr std::uint32_t kCspHashSm3 = 0x800F;

}  // namespace certsign
