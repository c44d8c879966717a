// Table-driven DES. The permutations and S-boxes are the FIPS 46-3 ones; the
// combined S-box/P tables and the byte-wise IP/FP tables are derived from
// them at compile time. Halves are kept rotated left by one bit so that the
// expansion E reduces to two rotations and eight 6-bit lookups per round.
#include "keydevice/crypto/Des.h"

#include <array>
#include <cstddef>

namespace keydevice {

namespace {

// Bit numbers count from 1 at the most significant bit, as in the standard.
constexpr std::array<int, 64> kInitialPermutation = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::array<int, 64> kFinalPermutation = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr std::array<int, 32> kPermutationP = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::array<int, 56> kPermutedChoice1 = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr std::array<int, 48> kPermutedChoice2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr std::array<int, 16> kKeyShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::array<std::array<std::array<std::uint8_t, 16>, 4>, 8> kSBoxes = {{
    {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
      {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
      {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
      {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}}},
    {{{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
      {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
      {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
      {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}}},
    {{{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
      {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
      {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
      {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}}},
    {{{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
      {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
      {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
      {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}}},
    {{{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
      {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
      {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
      {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}}},
    {{{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
      {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
      {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
      {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}}},
    {{{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
      {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
      {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
      {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}}},
    {{{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
      {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
      {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
      {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}},
}};

constexpr std::uint32_t RotateLeft(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}
constexpr std::uint32_t RotateRight(std::uint32_t value, int bits) {
  return (value >> bits) | (value << (32 - bits));
}

using ByteTable = std::array<std::array<std::uint64_t, 256>, 8>;

// For a 64-bit permutation: the contribution of each value of each input byte
// to the permuted word, so a block is permuted with eight lookups.
constexpr ByteTable BuildByteTable(const std::array<int, 64>& permutation) {
  ByteTable table{};
  for (int outputBit = 1; outputBit <= 64; ++outputBit) {
    const int sourceBit = permutation[outputBit - 1];
    const int byte = (sourceBit - 1) / 8;
    const unsigned mask = 0x80u >> ((sourceBit - 1) % 8);
    for (unsigned value = 0; value < 256; ++value)
      if (value & mask) table[byte][value] |= std::uint64_t{1} << (64 - outputBit);
  }
  return table;
}

using SpTable = std::array<std::array<std::uint32_t, 64>, 8>;

// S-box i followed by P, indexed by the 6-bit group as E delivers it (first
// bit most significant), output rotated left by one like the halves.
constexpr SpTable BuildSpTable() {
  SpTable table{};
  for (int box = 0; box < 8; ++box) {
    for (unsigned group = 0; group < 64; ++group) {
      const unsigned row = ((group >> 4) & 2u) | (group & 1u);
      const unsigned column = (group >> 1) & 15u;
      const std::uint32_t sOutput = std::uint32_t{kSBoxes[box][row][column]} << (28 - 4 * box);
      std::uint32_t permuted = 0;
      for (int outputBit = 1; outputBit <= 32; ++outputBit)
        if (sOutput & (std::uint32_t{1} << (32 - kPermutationP[outputBit - 1])))
          permuted |= std::uint32_t{1} << (32 - outputBit);
      table[box][group] = RotateLeft(permuted, 1);
    }
  }
  return table;
}

constexpr ByteTable kInitialTable = BuildByteTable(kInitialPermutation);
constexpr ByteTable kFinalTable = BuildByteTable(kFinalPermutation);
constexpr SpTable kSp = BuildSpTable();

std::uint64_t Permute(const ByteTable& table, const unsigned char bytes[8]) {
  std::uint64_t result = 0;
  for (int i = 0; i < 8; ++i) result |= table[i][bytes[i]];
  return result;
}

void StoreBigEndian(std::uint64_t value, unsigned char bytes[8]) {
  for (int i = 7; i >= 0; --i) {
    bytes[i] = static_cast<unsigned char>(value);
    value >>= 8;
  }
}

inline std::uint32_t RoundFunction(std::uint32_t right, std::uint32_t oddKey,
                                   std::uint32_t evenKey) {
  std::uint32_t work = RotateRight(right, 4) ^ oddKey;
  std::uint32_t result = kSp[0][(work >> 24) & 63] | kSp[2][(work >> 16) & 63] |
                         kSp[4][(work >> 8) & 63] | kSp[6][work & 63];
  work = right ^ evenKey;
  result |= kSp[1][(work >> 24) & 63] | kSp[3][(work >> 16) & 63] |
            kSp[5][(work >> 8) & 63] | kSp[7][work & 63];
  return result;
}

// Sixteen rounds on rotated halves. On return (left, right) hold (L16, R16);
// the caller swaps them before the final permutation or the next DES pass.
inline void SixteenRounds(const DesSubkeys& subkeys, DesDirection direction,
                          std::uint32_t& left, std::uint32_t& right) {
  const std::uint32_t* k = subkeys.words;
  if (direction == DesDirection::Encrypt) {
    for (int round = 0; round < 16; round += 2) {
      left ^= RoundFunction(right, k[2 * round], k[2 * round + 1]);
      right ^= RoundFunction(left, k[2 * round + 2], k[2 * round + 3]);
    }
  } else {
    for (int round = 15; round > 0; round -= 2) {
      left ^= RoundFunction(right, k[2 * round], k[2 * round + 1]);
      right ^= RoundFunction(left, k[2 * round - 2], k[2 * round - 1]);
    }
  }
}

void EnterBlock(const unsigned char input[8], std::uint32_t& left, std::uint32_t& right) {
  const std::uint64_t permuted = Permute(kInitialTable, input);
  left = RotateLeft(static_cast<std::uint32_t>(permuted >> 32), 1);
  right = RotateLeft(static_cast<std::uint32_t>(permuted), 1);
}

// The preoutput block is R16 followed by L16.
void LeaveBlock(std::uint32_t left, std::uint32_t right, unsigned char output[8]) {
  unsigned char preoutput[8];
  StoreBigEndian((std::uint64_t{RotateRight(right, 1)} << 32) | RotateRight(left, 1), preoutput);
  StoreBigEndian(Permute(kFinalTable, preoutput), output);
}

DesDirection Opposite(DesDirection direction) {
  return direction == DesDirection::Encrypt ? DesDirection::Decrypt : DesDirection::Encrypt;
}

}  // namespace

void DesExpandKey(const unsigned char key[kDesKeyBytes], DesSubkeys* subkeys) {
  std::uint64_t keyBits = 0;
  for (int i = 0; i < 8; ++i) keyBits = (keyBits << 8) | key[i];
  auto keyBit = [&](int bit) { return static_cast<std::uint32_t>((keyBits >> (64 - bit)) & 1u); };

  std::uint32_t c = 0;
  std::uint32_t d = 0;
  for (int i = 0; i < 28; ++i) {
    c = (c << 1) | keyBit(kPermutedChoice1[i]);
    d = (d << 1) | keyBit(kPermutedChoice1[28 + i]);
  }
  for (int round = 0; round < 16; ++round) {
    const int shift = kKeyShifts[round];
    c = ((c << shift) | (c >> (28 - shift))) & 0x0FFFFFFFu;
    d = ((d << shift) | (d >> (28 - shift))) & 0x0FFFFFFFu;
    const std::uint64_t cd = (std::uint64_t{c} << 28) | d;  // bit 1 of CD at bit 55
    std::uint32_t groups[8] = {};
    for (int i = 0; i < 48; ++i) {
      const std::uint32_t bit = static_cast<std::uint32_t>((cd >> (56 - kPermutedChoice2[i])) & 1u);
      groups[i / 6] = (groups[i / 6] << 1) | bit;
    }
    subkeys->words[2 * round] = (groups[0] << 24) | (groups[2] << 16) | (groups[4] << 8) | groups[6];
    subkeys->words[2 * round + 1] =
        (groups[1] << 24) | (groups[3] << 16) | (groups[5] << 8) | groups[7];
  }
}

void DesCryptBlock(const DesSubkeys& subkeys, DesDirection direction,
                   const unsigned char input[kDesBlockBytes], unsigned char output[kDesBlockBytes]) {
  std::uint32_t left;
  std::uint32_t right;
  EnterBlock(input, left, right);
  SixteenRounds(subkeys, direction, left, right);
  LeaveBlock(left, right, output);
}

void TdeaExpandKey(const unsigned char key[kTdeaKeyBytes], TdeaSubkeys* subkeys) {
  DesExpandKey(key, &subkeys->k1);
  DesExpandKey(key + kDesKeyBytes, &subkeys->k2);
}

void TdeaCryptBlock(const TdeaSubkeys& subkeys, DesDirection direction,
                    const unsigned char input[kDesBlockBytes], unsigned char output[kDesBlockBytes]) {
  std::uint32_t left;
  std::uint32_t right;
  // The final permutation of one pass and the initial one of the next cancel;
  // only the half swap between passes remains.
  EnterBlock(input, left, right);
  SixteenRounds(subkeys.k1, direction, left, right);
  SixteenRounds(subkeys.k2, Opposite(direction), right, left);
  SixteenRounds(subkeys.k1, direction, left, right);
  LeaveBlock(left, right, output);
}

}  // namespace keydevice
