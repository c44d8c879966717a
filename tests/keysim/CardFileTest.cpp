// SELECT with control information, READ and UPDATE BINARY by offset and by
// short file identifier, as the host's session opening and file operations
// send them.
#include <gtest/gtest.h>

#include "CardHarness.h"

namespace {

TEST(Select, ApplicationOffersItsControlInformation) {
  CardHarness key;
  Answer select = key.Send("00A4000002ADF1");
  ASSERT_EQ(0x61, select.sw >> 8);
  char getResponse[16];
  std::snprintf(getResponse, sizeof getResponse, "00C00000%02X", select.sw & 0xFF);
  Answer fci = key.Send(getResponse);
  ASSERT_EQ(0x9000, fci.sw);
  EXPECT_EQ("6F", fci.data.substr(0, 2));
  EXPECT_NE(std::string::npos, fci.data.find("8405" + oracle::Hex(oracle::Bytes{'Z', 'K', 'K', 'E', 'Y'})));
  // The control information is gone after it was fetched.
  EXPECT_EQ(0x6986, key.Send(getResponse).sw);
}

TEST(Select, GetResponseWithTooLongLeAnswersTheRightOne) {
  CardHarness key;
  Answer select = key.Send("00A4000002ADF1");
  Answer wrong = key.Send("00C00000FF");
  EXPECT_EQ(0x6C00 | (select.sw & 0xFF), wrong.sw);
  char getResponse[16];
  std::snprintf(getResponse, sizeof getResponse, "00C00000%02X", select.sw & 0xFF);
  EXPECT_EQ(0x9000, key.Send(getResponse).sw);
}

TEST(Select, ElementaryFilesAnswerSuccessAndMissingOnesNotFound) {
  CardHarness key;
  EXPECT_EQ(0x6A82, key.Send("00A40000020001").sw);  // not in the master file
  key.SelectApplication();
  EXPECT_EQ(0x9000, key.Send("00A40000020001").sw);
  EXPECT_EQ(0x9000, key.Send("00A400000200EF").sw);
  EXPECT_EQ(0x6A82, key.Send("00A40000020009").sw);
  EXPECT_EQ(0x61, key.Send("00A40000023F00").sw >> 8);
}

TEST(Select, OlderChipHasNoPinBlockFormFile) {
  CardHarness key(keysim::Profile::OlderChip);
  key.SelectApplication();
  EXPECT_EQ(0x6A82, key.Send("00A400000200EF").sw);
}

TEST(Select, RefusedApplicationAnswers6985) {
  CardHarness key(keysim::Profile::ApplicationRefused);
  EXPECT_EQ(0x6985, key.Send("00A4000002ADF1").sw);
}

TEST(ReadBinary, IssuerLabelFileByOffsetAndByShortIdentifier) {
  CardHarness key;
  key.SelectApplication();
  ASSERT_EQ(0x9000, key.Send("00A40000020001").sw);
  Answer byOffset = key.Send("00B000004C");
  ASSERT_EQ(0x9000, byOffset.sw);
  EXPECT_EQ("0000030006" + oracle::Hex(oracle::Bytes{'Q', 'J', 'B', 'A', 'N', 'K'}), byOffset.data.substr(0, 22));
  EXPECT_EQ(std::string(2 * 65, 'F'), byOffset.data.substr(22));
  Answer bySfi = key.Send("00B081004C");
  EXPECT_EQ(byOffset.data, bySfi.data);
  EXPECT_EQ(0x9000, key.Send("00B0000520").sw);
}

TEST(ReadBinary, PastTheEnd) {
  CardHarness key;
  key.SelectApplication();
  key.Send("00A40000020004");
  Answer partial = key.Send("00B0000208");
  EXPECT_EQ(0x6282, partial.sw);
  EXPECT_EQ("0000", partial.data);
  EXPECT_EQ(0x6B00, key.Send("00B0000401").sw);
}

TEST(UpdateBinary, WritesInPiecesAndReadsBack) {
  CardHarness key;
  key.SelectApplication();
  key.Send("00A40000020006");
  ASSERT_EQ(0x9000, key.Send("00D6000001" "01").sw);
  ASSERT_EQ(0x9000, key.Send("00D600100400112233").sw);
  Answer back = key.Send("00B0000020");
  EXPECT_EQ("01", back.data.substr(0, 2));
  EXPECT_EQ("00112233", back.data.substr(32, 8));
  EXPECT_EQ(0x6B00, key.Send("00D6001F020102").sw);  // one byte past the end
  EXPECT_EQ("00", key.Send("00B0001F01").data);
}

TEST(UpdateBinary, ProtectedFileNeedsTheUserPin) {
  CardHarness key;
  key.SelectApplication();
  key.Send("00A40000020003");
  EXPECT_EQ(0x6982, key.Send("00D600000141").sw);
  ASSERT_EQ(0x9000, key.Send("0020000008" + oracle::Hex(oracle::PinBlock("a1b2c3"))).sw);
  EXPECT_EQ(0x9000, key.Send("00D600000141").sw);
}

TEST(UpdateBinary, ByShortIdentifierSelectsTheFile) {
  CardHarness key;
  key.SelectApplication();
  ASSERT_EQ(0x9000, key.Send("00D6860001AB").sw);
  EXPECT_EQ("AB", key.Send("00B0000001").data);  // EF 0006 became current
  EXPECT_EQ(0x6A82, key.Send("00D69F0001AB").sw);
}

}  // namespace
