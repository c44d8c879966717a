// KeyInfoCom as a bank page uses it: Wine's cscript runs the page script,
// which creates "KeyInfoCom.QJBCom" and prints GetCSP() and GetSN(), with
// the keys of each case plugged into keysimd (a bench per case).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/keyinfocom/KeysimBench.h"
#include "tests/keyinfocom/PageScript.h"
#include "tests/keyinfocom/RegisteredServer.h"

namespace {

::testing::Environment* const registeredServer = ::testing::AddGlobalTestEnvironment(new RegisteredServer);

constexpr char kCspName[] = "Zorvane Cobaltrix CSP V5.0 For QJBANK";

struct PluggedKey {
  const char* profile;
  const char* transport;
  std::vector<std::string> options;
};

struct PageCase {
  const char* name;
  std::vector<PluggedKey> keys;
  // What GetSN prints; null: the chip serial of the first key, as the key
  // itself answered it in the trace.
  const char* serial;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

const PageCase kCases[] = {
    {"NoKey", {}, "5"},
    {"OneKey", {{"personalised", "hid", {"serial=QJ2024000001"}}}, "QJ2024000001"},
    {"OneKeyOnMassStorage", {{"personalised", "cdrom", {"serial=QJ2024000002"}}}, "QJ2024000002"},
    {"OneKeyOfTheOlderChip", {{"older-chip", "disk", {"serial=QJ2024000003"}}}, "QJ2024000003"},
    {"KeyWithoutSerialItem", {{"personalised", "hid", {"tag05=0"}}}, nullptr},
    {"TwoBankKeys", {{"personalised", "hid", {"serial=QJ2024000004"}}, {"personalised", "disk", {"serial=QJ2024000005"}}}, "4"},
    // The foreign key is on mass storage, so it is listed first.
    {"BankKeyBesideForeignKey", {{"foreign", "disk", {"serial=OB2024000001"}}, {"personalised", "hid", {"serial=QJ2024000006"}}}, "QJ2024000006"},
    {"TwoBankKeysBesideForeignKey",
     {{"foreign", "disk", {}}, {"personalised", "hid", {}}, {"personalised", "hid-report", {}}}, "4"},
    // Accepted (its application refuses selection) but no session opens:
    // GetSN gives no text, which the page prints as an empty line.
    {"KeyWhoseSessionCannotOpen", {{"app-refused", "hid", {}}}, ""},
};

class KeyInfoComPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(KeyInfoComPage, PrintsTheCspNameAndTheAnswerOfGetSn) {
  const PageCase& c = GetParam();
  KeysimBench bench;
  ASSERT_TRUE(bench.Open(std::string("kic-page.") + c.name)) << "KEYSIM_PORT_FILE names no running keysimd";
  std::vector<std::string> ids;
  for (const PluggedKey& key : c.keys) {
    ids.push_back(bench.Add(key.profile, key.transport, key.options));
    ASSERT_FALSE(ids.back().empty()) << bench.LastMessage();
  }

  const std::string output = PageScript::Run();

  std::string serial = c.serial ? c.serial : ChipSerialInTrace(bench.Trace(), ids.at(0));
  if (!c.serial) {
    ASSERT_EQ(16u, serial.size()) << "the key's item 0 is not in the trace";
  }
  EXPECT_EQ(std::string(kCspName) + "\n" + serial + "\n", output);

  // "5" and "4" are decided from the list of accepted keys: no key's
  // identity (GET KEY DATA) is read.
  if (c.serial && (std::string(c.serial) == "5" || std::string(c.serial) == "4")) {
    for (const auto& line : bench.Trace()) EXPECT_NE(0u, line.command.rfind("8032", 0)) << line.command;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyInfoComPage, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
