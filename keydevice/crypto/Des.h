// DES (FIPS 46-3) and two-key triple DES on single 8-byte blocks.
#pragma once

#include <cstdint>

namespace keydevice {

inline constexpr int kDesBlockBytes = 8;
inline constexpr int kDesKeyBytes = 8;
inline constexpr int kTdeaKeyBytes = 16;

// The 16 round keys of one DES key, each kept as two words of four 6-bit
// groups in the order the round function consumes them. Parity bits ignored.
struct DesSubkeys {
  std::uint32_t words[32];
};

enum class DesDirection { Encrypt, Decrypt };

void DesExpandKey(const unsigned char key[kDesKeyBytes], DesSubkeys* subkeys);

void DesCryptBlock(const DesSubkeys& subkeys, DesDirection direction,
                   const unsigned char input[kDesBlockBytes], unsigned char output[kDesBlockBytes]);

// Two-key triple DES, K1 then K2: encryption is E(K1) D(K2) E(K1), decryption
// D(K1) E(K2) D(K1).
struct TdeaSubkeys {
  DesSubkeys k1;
  DesSubkeys k2;
};

void TdeaExpandKey(const unsigned char key[kTdeaKeyBytes], TdeaSubkeys* subkeys);

void TdeaCryptBlock(const TdeaSubkeys& subkeys, DesDirection direction,
                    const unsigned char input[kDesBlockBytes], unsigned char output[kDesBlockBytes]);

}  // namespace keydevice
