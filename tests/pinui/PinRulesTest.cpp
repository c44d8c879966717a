#include "pinui/rules/PinRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pinui::IsPinCharsetBad;
using pinui::IsWeakPin;

struct PinCase {
  std::string pin;
  bool expected;
  const char* why;
};

void PrintTo(const PinCase& c, std::ostream* os) { *os << '"' << c.pin << "\" (" << c.why << ')'; }

class WeakPinTable : public ::testing::TestWithParam<PinCase> {};

TEST_P(WeakPinTable, Decides) {
  EXPECT_EQ(GetParam().expected, IsWeakPin(GetParam().pin)) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WeakPinTable,
    ::testing::Values(
        PinCase{"", true, "empty"}, PinCase{"7", true, "one character"},
        PinCase{"111111", true, "six equal digits"},
        PinCase{"111222", true, "two runs"}, PinCase{"aaaaaB", true, "two runs, letters"},
        PinCase{"123456", true, "ascending digits"}, PinCase{"654321", true, "descending digits"},
        PinCase{"123456789", true, "nine ascending digits"},
        PinCase{"0123456789", true, "the whole digit run"},
        PinCase{"abcdef", true, "ascending lower case"}, PinCase{"ZYXWVU", true, "descending upper case"},
        PinCase{"mnopqrst", true, "inside the lower-case run"},
        PinCase{"112233", true, "pairs stepping up"}, PinCase{"332211", true, "pairs stepping down"},
        PinCase{"aabbcc", true, "letter pairs stepping up"},
        PinCase{"11223X", true, "even length: last character not examined"},
        PinCase{"1122334", true, "odd length, every character examined"},
        PinCase{"1122335", false, "odd length: the last step is checked"},
        PinCase{"112234", true, "even length: the last pair is never compared"},
        PinCase{"112243", false, "the third pair steps by two"},
        PinCase{"121212", false, "two characters alternating"},
        PinCase{"789012", false, "digits passing from 9 to 0 do not wrap"},
        PinCase{"abcABC", false, "lower then upper sequence"},
        PinCase{"abc123", false, "three letters then three digits"},
        PinCase{"135790", false, "digits stepping by two"},
        PinCase{"a1b2c3", false, "letters and digits alternating"},
        PinCase{"0123456789abcdef", false, "digits then letters: across a separator"},
        PinCase{"113355", false, "pairs stepping by two"},
        PinCase{"Zk7Q2m", false, "ordinary PIN"},
        // Steps are between signed bytes: 0xFF to 0x00 is +1, 0x7F to 0x80 is -255.
        PinCase{std::string("\xFE\xFE\xFF\xFF\x00\x00", 6), true, "signed pairs -2, -1, 0"},
        PinCase{"\x7E\x7E\x7F\x7F\x80\x80", false, "0x7F to 0x80 is no step of one"},
        // The table is searched as text: a piece across '#' matches.
        PinCase{"yz#zy", true, "a piece of the table that spans a separator"}));

class CharsetTable : public ::testing::TestWithParam<PinCase> {};

TEST_P(CharsetTable, Decides) {
  EXPECT_EQ(GetParam().expected, IsPinCharsetBad(GetParam().pin)) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CharsetTable,
    ::testing::Values(PinCase{"", false, "empty is not bad"},
                      PinCase{"0123456789abcdef", false, "digits and lower case"},
                      PinCase{"ZzAa09", false, "range ends"},
                      PinCase{"abc#12", true, "'#', although in the weak table"},
                      PinCase{"abc 12", true, "space"}, PinCase{"abc-12", true, "punctuation"},
                      PinCase{"abc\xB4\xED", true, "non-ASCII bytes"},
                      PinCase{"/0", true, "just below '0'"}, PinCase{":9", true, "just above '9'"},
                      PinCase{"@A", true, "just below 'A'"}, PinCase{"Z[", true, "just above 'Z'"},
                      PinCase{"`a", true, "just below 'a'"}, PinCase{"z{", true, "just above 'z'"},
                      PinCase{std::string("ab\0cd", 5), true, "an embedded NUL"}));

TEST(InitialPin, IsTheEightDigitsKeyInitialisationLeaves) {
  EXPECT_EQ("52817364", pinui::kInitialPin);
  EXPECT_FALSE(IsPinCharsetBad(pinui::kInitialPin));
  EXPECT_FALSE(IsWeakPin(pinui::kInitialPin));
}

}  // namespace
