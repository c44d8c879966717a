// The registry script KeyInfoCom.dll carries, and the registrar's language it
// is read in.
#include "keyinfocom/RegistryScript.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace keyinfocom {
namespace {

std::string Describe(const RegistryEntry& entry) {
  static const char* const kRemoval[] = {"Remove", "NeverRemove", "ReplaceWhole", "WithEnclosingKey"};
  std::string text = entry.key + "|" + entry.valueName + "|";
  text += entry.hasData ? "'" + entry.data + "'" : "-";
  return text + "|" + kRemoval[static_cast<int>(entry.removal)];
}

std::vector<std::string> Parsed(const std::string& script, bool* ok = nullptr) {
  std::vector<RegistryEntry> entries;
  const bool parsed = ParseRegistryScript(script.data(), script.size(), &entries);
  if (ok) *ok = parsed;
  std::vector<std::string> described;
  for (const RegistryEntry& entry : entries) described.push_back(Describe(entry));
  return described;
}

// A script of `depth` keys, each inside the one before.
std::string NestedKeys(int depth) {
  std::string script = "HKCR {";
  for (int i = 0; i < depth; ++i) script += " K {";
  for (int i = 0; i < depth; ++i) script += " }";
  return script + " }";
}

TEST(KeyInfoComRegistryScript, ShippedScriptIsTheClassRegistrationTable) {
  std::ifstream file(KEYINFOCOM_REGISTRY_SCRIPT, std::ios::binary);
  ASSERT_TRUE(file) << KEYINFOCOM_REGISTRY_SCRIPT;
  std::stringstream text;
  text << file.rdbuf();
  bool ok = false;
  const std::vector<std::string> entries = Parsed(text.str(), &ok);
  ASSERT_TRUE(ok);
  const std::string classKey = "CLSID\\{B86A2B1F-3D5F-4F43-975C-E5F9FB1C8D7B}";
  const std::vector<std::string> expected{
      "KeyInfoCom.QJBCom.1||'QJBCom Class'|Remove",
      "KeyInfoCom.QJBCom.1\\CLSID||'{B86A2B1F-3D5F-4F43-975C-E5F9FB1C8D7B}'|Remove",
      "KeyInfoCom.QJBCom||'QJBCom Class'|Remove",
      "KeyInfoCom.QJBCom\\CLSID||'{B86A2B1F-3D5F-4F43-975C-E5F9FB1C8D7B}'|Remove",
      "CLSID||-|NeverRemove",
      classKey + "||'QJBCom Class'|ReplaceWhole",
      classKey + "\\ProgID||'KeyInfoCom.QJBCom.1'|WithEnclosingKey",
      classKey + "\\VersionIndependentProgID||'KeyInfoCom.QJBCom'|WithEnclosingKey",
      classKey + "\\InprocServer32||'%MODULE%'|WithEnclosingKey",
      classKey + "\\InprocServer32|ThreadingModel|'both'|WithEnclosingKey",
  };
  EXPECT_EQ(expected, entries);
}

TEST(KeyInfoComRegistryScript, QuotedNamesKeywordsInAnyCaseAndDoubledQuotes) {
  bool ok = false;
  const std::vector<std::string> entries = Parsed(
      "hkey_classes_root { noremove 'Two Words' { forceremove K = S 'it''s' "
      "{ VAL 'A B' = s '' Sub { Leaf } } } Plain }",
      &ok);
  ASSERT_TRUE(ok);
  const std::vector<std::string> expected{
      "Two Words||-|NeverRemove",
      "Two Words\\K||'it's'|ReplaceWhole",
      "Two Words\\K|A B|''|WithEnclosingKey",
      "Two Words\\K\\Sub||-|WithEnclosingKey",
      "Two Words\\K\\Sub\\Leaf||-|WithEnclosingKey",
      "Plain||-|Remove",
  };
  EXPECT_EQ(expected, entries);
}

TEST(KeyInfoComRegistryScript, NestingAsDeepAsRegistrationsGoIsRead) {
  bool ok = false;
  EXPECT_EQ(15u, Parsed(NestedKeys(15), &ok).size());
  EXPECT_TRUE(ok);
}

struct Malformed {
  const char* name;
  std::string script;
};

class KeyInfoComRegistryScriptRefused : public ::testing::TestWithParam<Malformed> {};

TEST_P(KeyInfoComRegistryScriptRefused, GivesNoEntries) {
  bool ok = true;
  EXPECT_TRUE(Parsed(GetParam().script, &ok).empty());
  EXPECT_FALSE(ok);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, KeyInfoComRegistryScriptRefused,
    ::testing::Values(Malformed{"Empty", ""},
                      Malformed{"OtherRoot", "HKLM { K = s 'v' }"},
                      Malformed{"UnclosedRoot", "HKCR { K = s 'v'"},
                      Malformed{"UnclosedKey", "HKCR { K { L }"},
                      Malformed{"ExtraClose", "HKCR { K } }"},
                      Malformed{"UnterminatedString", "HKCR { K = s 'v }"},
                      Malformed{"DwordValue", "HKCR { K = d '1' }"},
                      Malformed{"ValueWithoutType", "HKCR { K = 'v' }"},
                      Malformed{"ValAtTheRoot", "HKCR { val V = s 'v' }"},
                      Malformed{"FlagWithoutKey", "HKCR { NoRemove }"},
                      Malformed{"EmptyQuotedKeyName", "HKCR { '' }"},
                      Malformed{"TooDeep", NestedKeys(20)}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace keyinfocom
