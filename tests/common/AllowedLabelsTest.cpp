#include "common/AllowedLabels.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AllowedLabels, DefaultListHoldsCspNameAndIssuerInUpperCase) {
  SetDefaultAllowedLabels();
  EXPECT_STREQ(";ZORVANE COBALTRIX CSP V5.0 FOR QJBANK;QJBANK;", allowedLabels);
}

TEST(AllowedLabels, ShortTextBecomesSemicolonAndUpperCase) {
  SetAllowedLabels("abc;Def;");
  EXPECT_STREQ(";ABC;DEF;", allowedLabels);
  SetAllowedLabels("");
  EXPECT_STREQ(";", allowedLabels);
}

TEST(AllowedLabels, LongestAcceptedTextIs253Characters) {
  const std::string accepted(253, 'q');
  SetAllowedLabels(accepted.c_str());
  EXPECT_EQ(";" + std::string(253, 'Q'), std::string(allowedLabels));

  // 254 characters and more leave the list as it was.
  SetAllowedLabels(std::string(254, 'x').c_str());
  EXPECT_EQ(";" + std::string(253, 'Q'), std::string(allowedLabels));
  SetAllowedLabels(std::string(1000, 'x').c_str());
  EXPECT_EQ(";" + std::string(253, 'Q'), std::string(allowedLabels));
}

}  // namespace
