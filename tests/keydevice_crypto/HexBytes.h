// Test-side hex helpers, independent of the product's converters.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testhex {

// Reads two hex digits at a time, and a trailing odd digit is dropped. std::stoul throws on a pair
// that starts with a non-hex character.
inline std::vector<unsigned char> Bytes(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Writes two uppercase digits per byte with a leading zero, to match the uppercase vectors. pair
// needs 3 chars for the two digits plus the terminator.
inline std::string Hex(const unsigned char* bytes, std::size_t length) {
  std::string text;
  char pair[3];
  for (std::size_t i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

inline std::string Hex(const std::vector<unsigned char>& bytes) {
  return Hex(bytes.data(), bytes.size());
}

}  // namespace testhex
