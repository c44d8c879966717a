// The ASCII form of a PIN block computed with OpenSSL, independent of the
// product's DES and MAC code.
#pragma once

#include <string>
#include <vector>

namespace pin_oracle {

// ISO 9797-1 MAC algorithm 1 (padding method 2) under PinBlockKey; then the
// first eight hex digits of the MAC as characters.
std::vector<unsigned char> AsciiPinBlock(const std::string& pin);
std::string AsciiPinBlockHex(const std::string& pin);

}  // namespace pin_oracle
