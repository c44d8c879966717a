#include <gtest/gtest.h>

#include "NssTestSupport.h"
#include "nssenv/ModuleOps.h"

namespace {

using nssenv::kCipherFlags;
using nssenv::kMechanismFlags;
using nssenv::ParseFlagList;

class ParseFlagListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nssenv::ResetEnv(nssenv::LinkedNssApi(), nssenv::Flavour::kFoxRegTool);
  }
};

TEST_F(ParseFlagListTest, KnownNamesInAnyCaseAndOneMessagePerUnknownName) {
  unsigned long bits = 0;
  const auto console = nsstest::Capture([&] { bits = ParseFlagList("RSA:sha1:xyz", kMechanismFlags); });
  EXPECT_EQ(bits, 0x101u);
  EXPECT_EQ(console.err, "\"xyz\" is not a recognized value.\n");
  EXPECT_EQ(console.out, "");
}

TEST_F(ParseFlagListTest, TableOfLists) {
  struct Case {
    const char* text;
    const nssenv::FlagTable* table;
    unsigned long bits;
    const char* err;
  } cases[] = {
      {nullptr, &kMechanismFlags, 0, ""},
      {"", &kMechanismFlags, 0, ""},
      {"FRIENDLY:random:TLS:ssl", &kMechanismFlags, 0x18001800, ""},
      {"rc5:DES:dh:FORTEZZA:md2:MD5:rc2:RC4:DSA", &kMechanismFlags, 0x6fe, ""},
      {"FORTEZZA", &kCipherFlags, 0x1, ""},
      {"RSA", &kCipherFlags, 0, "\"RSA\" is not a recognized value.\n"},
      {"RSA::", &kMechanismFlags, 0x1,
       "\"\" is not a recognized value.\n\"\" is not a recognized value.\n"},
  };
  for (const Case& c : cases) {
    unsigned long bits = 0;
    const auto console = nsstest::Capture([&] { bits = ParseFlagList(c.text, *c.table); });
    EXPECT_EQ(bits, c.bits) << (c.text ? c.text : "(null)");
    EXPECT_EQ(console.err, c.err) << (c.text ? c.text : "(null)");
  }
}

}  // namespace
