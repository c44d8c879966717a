// How DriverInfo's texts reach the caller's buffer: the CSP name and the
// algorithm list with their zero, the serial number without one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/ResultCodes.h"
#include "envcheck/output/CheckOutput.h"

namespace {

constexpr char kUntouched = '#';

struct TerminatedCase {
  const char* name;
  const char* text;
  bool buffer;
  int capacity;
  unsigned expectedCode;
  int expectedLength;
  std::string expectedBytes;  // the buffer's first bytes afterwards
};

TEST(TerminatedTextOut, NullBufferSmallBufferAndExactFit) {
  const TerminatedCase cases[] = {
      {"null buffer learns length + 1", "RSA2048", false, 0, 0, 8, ""},
      {"one byte short for the zero", "RSA2048", true, 7, 6004, 8, "#######"},
      {"exact fit takes the zero", "RSA2048", true, 8, 0, 7, std::string("RSA2048\0", 8)},
      {"room to spare", "SM2GM", true, 64, 0, 5, std::string("SM2GM\0#", 7)},
      {"empty text is a lone zero", "", true, 4, 0, 0, std::string("\0###", 4)},
      {"negative capacity is too small", "x", true, -5, 6004, 2, "##"},
  };
  for (const TerminatedCase& c : cases) {
    char buffer[64];
    std::memset(buffer, kUntouched, sizeof buffer);
    int length = c.capacity;
    EXPECT_EQ(envcheck::TerminatedTextOut(c.text, c.buffer ? buffer : nullptr, &length, result::kOutInfoTooSmall),
              c.expectedCode)
        << c.name;
    EXPECT_EQ(length, c.expectedLength) << c.name;
    EXPECT_EQ(std::string(buffer, c.expectedBytes.size()), c.expectedBytes) << c.name;
  }
}

TEST(TerminatedTextOut, TooSmallCodeIsTheCallers) {
  int length = 3;
  char buffer[3];
  EXPECT_EQ(envcheck::TerminatedTextOut("Zorvane", buffer, &length, result::kInvalidArgument),
            result::kInvalidArgument);
  EXPECT_EQ(length, 8);
}

TEST(SerialRequest, AnsweredBeforeTheKeyIsAsked) {
  struct Case {
    const char* name;
    bool outLen;
    bool buffer;
    int capacity;
    unsigned code;
    bool answered;
    int lengthAfter;
  };
  const Case cases[] = {
      {"no outLen", false, true, 0, 1051, true, 0},
      {"null buffer learns 16 whatever the serial", true, false, 3, 0, true, 16},
      {"15 bytes", true, true, 15, 6004, true, 16},
      {"16 bytes go to the key", true, true, 16, 0, false, 16},
      {"256 bytes go to the key", true, true, 256, 0, false, 256},
  };
  for (const Case& c : cases) {
    char buffer[16];
    int length = c.capacity;
    bool answered = !c.answered;
    EXPECT_EQ(envcheck::CheckSerialRequest(c.buffer ? buffer : nullptr, c.outLen ? &length : nullptr, &answered),
              c.code)
        << c.name;
    EXPECT_EQ(answered, c.answered) << c.name;
    if (c.outLen) {
      EXPECT_EQ(length, c.lengthAfter) << c.name;
    }
  }
}

TEST(SerialTextOut, SixteenCharactersFillSixteenBytesWithoutAZero) {
  char buffer[17];
  std::memset(buffer, kUntouched, sizeof buffer);
  int length = 16;
  EXPECT_EQ(envcheck::SerialTextOut("ZKQJ240000000001", buffer, &length), 0u);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(std::string(buffer, 17), "ZKQJ240000000001#");
}

TEST(SerialTextOut, LongerSerialAsksForItsLength) {
  char buffer[16];
  std::memset(buffer, kUntouched, sizeof buffer);
  int length = 16;
  EXPECT_EQ(envcheck::SerialTextOut("ZKQJ2400000000001", buffer, &length), result::kInvalidArgument);
  EXPECT_EQ(length, 17);
  EXPECT_EQ(std::string(buffer, 16), std::string(16, kUntouched));
}

}  // namespace
