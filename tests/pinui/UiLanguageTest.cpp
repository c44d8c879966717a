#include "pinui/text/UiLanguage.h"

#include <gtest/gtest.h>

#include <ios>
#include <ostream>

namespace {

struct LanguageCase {
  unsigned short langId;
  int offset;
};

void PrintTo(const LanguageCase& c, std::ostream* os) {
  *os << "LANGID 0x" << std::hex << c.langId;
}

class LanguageOffsets : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(LanguageOffsets, PickTheTexts) {
  const LanguageCase& c = GetParam();
  EXPECT_EQ(c.offset, pinui::LanguageOffset(c.langId));
  EXPECT_EQ(290 + c.offset, pinui::UiTextEntryId(290, c.langId));
  EXPECT_EQ(309 + c.offset, pinui::UiTextEntryId(309, c.langId));
  // The two configuration values exist at their base id only.
  EXPECT_EQ(251, pinui::UiTextEntryId(251, c.langId));
  EXPECT_EQ(252, pinui::UiTextEntryId(252, c.langId));
}

INSTANTIATE_TEST_SUITE_P(
    Traditional, LanguageOffsets,
    ::testing::Values(LanguageCase{0x0404, 2000}, LanguageCase{0x0C04, 2000},
                      LanguageCase{0x1404, 2000}));

INSTANTIATE_TEST_SUITE_P(
    English, LanguageOffsets,
    ::testing::Values(LanguageCase{0x0409, 1000}, LanguageCase{0x0809, 1000},
                      LanguageCase{0x0C09, 1000}, LanguageCase{0x1009, 1000},
                      LanguageCase{0x1409, 1000}, LanguageCase{0x1809, 1000},
                      LanguageCase{0x1C09, 1000}, LanguageCase{0x2009, 1000},
                      LanguageCase{0x2409, 1000}, LanguageCase{0x2809, 1000},
                      LanguageCase{0x2C09, 1000}));

INSTANTIATE_TEST_SUITE_P(
    Simplified, LanguageOffsets,
    ::testing::Values(LanguageCase{0x0804, 0}, LanguageCase{0x1004, 0},  // PRC, Singapore
                      LanguageCase{0x040C, 0}, LanguageCase{0x0407, 0},  // French, German
                      LanguageCase{0x0009, 0},  // English without a country
                      LanguageCase{0x3009, 0}, LanguageCase{0x4009, 0},  // Zimbabwe, India
                      LanguageCase{0x0104, 0},  // not a UI language
                      LanguageCase{0x0004, 0}, LanguageCase{0x7C04, 0}, LanguageCase{0x0000, 0},
                      LanguageCase{0xFFFF, 0}));

}  // namespace
