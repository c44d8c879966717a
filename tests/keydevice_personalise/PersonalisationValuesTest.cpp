// The values a key initialisation installs have the forms the key expects,
// and the PIN verification values are what OpenSSL computes for the PINs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "PinBlockOracle.h"
#include "keydevice/personalise/PersonalisationValues.h"

namespace {

namespace values = keydevice::personalise;
using Bytes = std::vector<unsigned char>;
using pin_oracle::AsciiPinBlock;

// Compares the fixed verification values with pin_oracle's OpenSSL computation, so changing a PIN
// or the PIN block scheme means updating the stored value as well.
TEST(PersonalisationValues, VerificationValuesAreTheAsciiPinBlocksOfThePins) {
  EXPECT_EQ(Bytes(std::begin(values::kUserPinVerificationValue),
                  std::end(values::kUserPinVerificationValue)),
            AsciiPinBlock(values::kDefaultUserPin));
  EXPECT_EQ(Bytes(std::begin(values::kSecondPinVerificationValue),
                  std::end(values::kSecondPinVerificationValue)),
            AsciiPinBlock(values::kSecondPin));
}

TEST(PersonalisationValues, PinsHaveTheirFormsAndDiffer) {
  const std::string pins[] = {values::kDefaultUserPin, values::kSecondPin, values::kInitialPin};
  // Expected lengths in the same order as pins: the default user PIN and the initial PIN have
  // eight digits, the second PIN six.
  const std::size_t lengths[] = {8, 6, 8};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pins[i].size(), lengths[i]) << pins[i];
    // The cast to unsigned char keeps isdigit defined for every char value.
    for (char c : pins[i]) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << pins[i];
  }
  EXPECT_NE(pins[0], pins[2]);  // the closing change must change something
}

TEST(PersonalisationValues, KeysAreDistinct) {
  const std::vector<Bytes> keys = {
      Bytes(std::begin(values::kMasterFileKey), std::end(values::kMasterFileKey)),
      Bytes(std::begin(values::kApplicationMainKey), std::end(values::kApplicationMainKey)),
      Bytes(std::begin(values::kApplicationKey), std::end(values::kApplicationKey)),
      Bytes(std::begin(values::kReloadKey), std::end(values::kReloadKey)),
      Bytes(std::begin(values::kBlankKey16), std::end(values::kBlankKey16))};
  // Checks each pair once, because j starts after i. A failure names both indices; for example "0
  // 4" means the master file key and the 16-byte blank key are equal.
  for (std::size_t i = 0; i < keys.size(); ++i)
    for (std::size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]) << i << " " << j;
}

}  // namespace
