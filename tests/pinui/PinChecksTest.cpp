#include "pinui/rules/PinChecks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "pinui/rules/PinRules.h"

namespace pinui {

void PrintTo(const PinOutcome& o, std::ostream* os) {
  *os << "{text " << o.textId << ", args " << o.argCount << ": " << o.args[0] << ' ' << o.args[1]
      << ", result " << o.dialogResult << '}';
}

namespace {

constexpr PinLengthBounds kBounds{6, 16};

PinOutcome Text(int id, int result = kDialogStays) {
  PinOutcome o;
  o.textId = id;
  o.dialogResult = result;
  return o;
}

PinOutcome TextWithBounds(int id) {
  PinOutcome o = Text(id);
  o.argCount = 2;
  o.args[0] = 6;
  o.args[1] = 16;
  return o;
}

PinOutcome TextWithTries(int id, int tries) {
  PinOutcome o = Text(id);
  o.argCount = 1;
  o.args[0] = tries;
  return o;
}

const PinOutcome kProceed{};

struct NewPinCase {
  const char* why;
  std::string oldPin, newPin, confirmPin;
  PinOutcome expected;
};

void PrintTo(const NewPinCase& c, std::ostream* os) { *os << c.why; }

class NewPinChecks : public ::testing::TestWithParam<NewPinCase> {};

TEST_P(NewPinChecks, FirstFailingCheckNamesItsText) {
  const NewPinCase& c = GetParam();
  EXPECT_EQ(c.expected, CheckNewPin(c.oldPin, c.newPin, c.confirmPin, kBounds));
}

INSTANTIATE_TEST_SUITE_P(
    InOrder, NewPinChecks,
    ::testing::Values(
        NewPinCase{"all pass", "Zk7Q2m", "a1b2c3", "a1b2c3", kProceed},
        NewPinCase{"three letters then three digits pass", "Zk7Q2m", "abc123", "abc123", kProceed},
        NewPinCase{"sixteen: digits then a-f pass", "Zk7Q2m", "0123456789abcdef",
                   "0123456789abcdef", kProceed},
        NewPinCase{"new equal to old is not refused", "a1b2c3", "a1b2c3", "a1b2c3", kProceed},
        NewPinCase{"empty old before everything", "", "", "", TextWithBounds(264)},
        NewPinCase{"short old before a short new", "Zk7Q2", "12", "12", TextWithBounds(264)},
        NewPinCase{"five-character new: too short before weak", "Zk7Q2m", "11111", "11111",
                   TextWithBounds(263)},
        NewPinCase{"short confirm", "Zk7Q2m", "a1b2c3", "a1b2c", TextWithBounds(262)},
        NewPinCase{"a short confirm before the initial-PIN check", "Zk7Q2m", "52817364", "x",
                   TextWithBounds(262)},
        NewPinCase{"initial PIN", "Zk7Q2m", "52817364", "52817364", Text(282)},
        NewPinCase{"initial PIN before the mismatch", "Zk7Q2m", "52817364", "52817365",
                   Text(282)},
        NewPinCase{"set-PIN mode: the old PIN is the initial PIN", "52817364", "52817364",
                   "52817364", Text(282)},
        NewPinCase{"charset before weak: a piece of the table with '#'", "Zk7Q2m", "789#98",
                   "789#98", Text(285)},
        NewPinCase{"space", "Zk7Q2m", "a1b 2c3", "a1b 2c3", Text(285)},
        NewPinCase{"non-ASCII byte", "Zk7Q2m", "a1b2c\xB4", "a1b2c\xB4", Text(285)},
        NewPinCase{"charset before mismatch", "Zk7Q2m", "a1b2c!", "zzzzzz", Text(285)},
        NewPinCase{"nine ascending digits are weak", "Zk7Q2m", "123456789", "123456789",
                   Text(304)},
        NewPinCase{"weak before mismatch", "Zk7Q2m", "112233", "a1b2c3", Text(304)},
        NewPinCase{"confirm differs by the case of one letter", "Zk7Q2m", "a1b2c3", "a1B2c3",
                   Text(265)},
        NewPinCase{"old PIN: length only, charset not tested", "#  ~~!", "a1b2c3", "a1b2c3",
                   kProceed},
        NewPinCase{"confirm: length only, weak not tested", "Zk7Q2m", "a1b2c3", "111111",
                   Text(265)}));

struct VerifyCase {
  const char* why;
  std::string pin;
  PinOutcome expected;
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.why; }

class VerifyPinChecks : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyPinChecks, BeforeAnyExchange) {
  EXPECT_EQ(GetParam().expected, CheckVerifyPin(GetParam().pin, kBounds));
}

INSTANTIATE_TEST_SUITE_P(
    InOrder, VerifyPinChecks,
    ::testing::Values(VerifyCase{"empty", "", Text(297)},
                      VerifyCase{"one character", "a", TextWithBounds(298)},
                      VerifyCase{"five characters", "12345", TextWithBounds(298)},
                      VerifyCase{"six characters, weak and odd: no other test", "111 #!",
                                 kProceed},
                      VerifyCase{"sixteen", "0123456789abcdef", kProceed}));

struct AnswerCase {
  std::uint32_t answer;
  PinOutcome change;
  PinOutcome set;
  PinOutcome verify;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << "answer 0x" << std::hex << c.answer; }

class KeyAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(KeyAnswers, WordedForBothDialogs) {
  const AnswerCase& c = GetParam();
  EXPECT_EQ(c.change, ChangeAnswerOutcome(c.answer, false)) << "change";
  EXPECT_EQ(c.set, ChangeAnswerOutcome(c.answer, true)) << "set PIN";
  EXPECT_EQ(c.verify, VerifyAnswerOutcome(c.answer)) << "verify";
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyAnswers,
    ::testing::Values(
        AnswerCase{0, Text(270, kPinDialogDone), Text(283, kPinDialogDone),
                   Text(0, kPinDialogDone)},
        AnswerCase{0x63C5, TextWithTries(266, 5), TextWithTries(266, 5), TextWithTries(299, 5)},
        AnswerCase{0x63C2, TextWithTries(266, 2), TextWithTries(266, 2), TextWithTries(299, 2)},
        // The high byte alone decides: any 0x63xx counts its low four bits.
        AnswerCase{0x63F3, TextWithTries(266, 3), TextWithTries(266, 3), TextWithTries(299, 3)},
        AnswerCase{0x63C1, Text(267), Text(267), Text(300)},
        AnswerCase{0x63C0, Text(268, kPinDialogLocked), Text(268, kPinDialogLocked),
                   Text(289, kPinDialogLocked)},
        AnswerCase{0x6300, Text(268, kPinDialogLocked), Text(268, kPinDialogLocked),
                   Text(289, kPinDialogLocked)},
        AnswerCase{0x6983, Text(289, kPinDialogLocked), Text(289, kPinDialogLocked),
                   Text(289, kPinDialogLocked)},
        AnswerCase{0x6985, Text(277), Text(277), Text(301)},
        AnswerCase{0x9302, Text(276), Text(276), Text(301)},
        AnswerCase{0x6A82, Text(269), Text(284), Text(301)},
        AnswerCase{0x9000, Text(269), Text(284), Text(301)},
        // The key layer's own codes: lock time-out, exchange failure, bad argument.
        AnswerCase{0x80000010, Text(269), Text(284), Text(301)},
        AnswerCase{0x8000000F, Text(269), Text(284), Text(301)},
        AnswerCase{0x8000000E, Text(269), Text(284), Text(301)},
        // Not a 0x63xx word although its low bytes look like one.
        AnswerCase{0x000163C2, Text(269), Text(284), Text(301)}));

TEST(KeyWaitsForButton, SecondByte0x6C) {
  EXPECT_TRUE(KeyWaitsForButton(0x6C1E));
  EXPECT_TRUE(KeyWaitsForButton(0x6C00));
  EXPECT_FALSE(KeyWaitsForButton(0x63C2));
  EXPECT_FALSE(KeyWaitsForButton(0x9000));
  EXPECT_FALSE(KeyWaitsForButton(0x006C));
  EXPECT_FALSE(KeyWaitsForButton(0));
}

}  // namespace
}  // namespace pinui
