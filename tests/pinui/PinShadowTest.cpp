#include "pinui/masking/PinShadow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace pinui;

ShadowMask CountingMask() {
  ShadowMask mask;
  for (std::size_t i = 0; i < kShadowMaskSize; ++i)
    mask.bytes[i] = static_cast<unsigned char>(0xF0 + 7 * i);
  return mask;
}

PinShadow Plain(const std::string& pin) {
  PinShadow record{};
  record.bytes[0] = static_cast<unsigned char>(pin.size());
  std::memcpy(record.bytes + 1, pin.data(), pin.size());
  return record;
}

TEST(ScrambleShadow, AddsTheMaskModulo256) {
  const ShadowMask mask = CountingMask();
  PinShadow plain = Plain("a1Z");
  PinShadow masked{};
  ScrambleShadow(&plain, &masked, true, mask);
  EXPECT_EQ(3, masked.bytes[0]);
  EXPECT_EQ(static_cast<unsigned char>('a' + 0xF0), masked.bytes[1]);
  EXPECT_EQ(static_cast<unsigned char>('1' + 0xF7), masked.bytes[2]);
  EXPECT_EQ(static_cast<unsigned char>('Z' + 0xFE), masked.bytes[3]);
  EXPECT_EQ(0, masked.bytes[4]);
}

TEST(ScrambleShadow, RoundTripsEveryLengthUpToTheMask) {
  const ShadowMask mask = CountingMask();
  std::string pin;
  for (std::size_t n = 1; n <= kShadowMaskSize; ++n) {
    pin += static_cast<char>(0x21 + (n * 37) % 94);
    PinShadow plain = Plain(pin);
    PinShadow masked{};
    ScrambleShadow(&plain, &masked, true, mask);
    EXPECT_NE(0, std::memcmp(plain.bytes + 1, masked.bytes + 1, n)) << n;
    PinShadow back{};
    ScrambleShadow(&masked, &back, false, mask);
    ASSERT_EQ(n, back.bytes[0]);
    EXPECT_EQ(pin, std::string(reinterpret_cast<char*>(back.bytes + 1), n));
  }
}

TEST(ScrambleShadow, InPlace) {
  const ShadowMask mask = CountingMask();
  PinShadow record = Plain("Zk7Q2m");
  ScrambleShadow(&record, &record, true, mask);
  ScrambleShadow(&record, &record, false, mask);
  EXPECT_EQ(Plain("Zk7Q2m").bytes[1], record.bytes[1]);
  EXPECT_EQ(0, std::memcmp(Plain("Zk7Q2m").bytes, record.bytes, sizeof record.bytes));
}

TEST(ScrambleShadow, EmptySourceEmptiesBothUpToTheirFirstZero) {
  const ShadowMask mask = CountingMask();
  PinShadow source = Plain("abc");
  source.bytes[0] = 0;
  PinShadow destination = Plain("xyz");
  destination.bytes[5] = 'q';  // after a zero: left as it is
  ScrambleShadow(&source, &destination, false, mask);
  EXPECT_EQ(0, destination.bytes[0]);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(0, source.bytes[i]) << i;
    EXPECT_EQ(0, destination.bytes[i]) << i;
  }
  EXPECT_EQ('q', destination.bytes[5]);
}

TEST(ScrambleShadow, CarriesNoMoreCharactersThanTheMaskCovers) {
  const ShadowMask mask = CountingMask();
  PinShadow source{};
  source.bytes[0] = 64;
  std::memset(source.bytes + 1, 'a', 64);
  PinShadow destination{};
  ScrambleShadow(&source, &destination, true, mask);
  EXPECT_EQ(kShadowMaskSize, destination.bytes[0]);
  EXPECT_EQ(0, destination.bytes[kShadowMaskSize + 1]);
}

TEST(RevealPin, UnmasksIntoTheCallersBufferCutToItsCapacity) {
  const ShadowMask mask = CountingMask();
  PinShadow plain = Plain("Zk7Q2m");
  PinShadow masked{};
  ScrambleShadow(&plain, &masked, true, mask);
  unsigned char out[8] = {};
  EXPECT_EQ(6u, RevealPin(masked, mask, out, sizeof out));
  EXPECT_EQ(0, std::memcmp("Zk7Q2m", out, 6));
  unsigned char small[4] = {};
  EXPECT_EQ(4u, RevealPin(masked, mask, small, sizeof small));
  EXPECT_EQ(0, std::memcmp("Zk7Q", small, 4));
}

}  // namespace
