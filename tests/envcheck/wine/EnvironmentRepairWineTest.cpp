// Repair through SignBridge.dll: each repair puts right what its check
// found, and what it cannot do it reports as not done.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <functional>
#include <map>
#include <string>

#include "EnvironmentFixture.h"
#include "envcheck/stores/CaCertificates.h"
#include "envcheck/stores/StoreAdditionSeam.h"
#include "pinui/text/UiModule.h"
#include "pinui/text/UiText.h"
#include "testrig/assistant/AssistantStandIn.h"
#include "testrig/plugin/BrowserPluginStandIn.h"
#include "tests/signbridge/UmLog.h"

namespace envcheck_test {
namespace {

using client_pc::View;

class RepairTest : public EnvironmentTest {
 public:
  std::string UiText(int id) {
    pinui::SetUiModule(library_.module);
    char text[1024];
    pinui::LoadUiText(id, text, sizeof text);
    return text;
  }
};

TEST_F(RepairTest, CaCertificatesInstalledIntoTheirStoresAgainAndAgain) {
  EXPECT_EQ(Driver(8), 1081u);
  EXPECT_EQ(library_.Repair(1081), 1u);
  for (const client_pc::CaFile& ca : client_pc::CaFiles()) EXPECT_TRUE(client_pc::StoreHolds(ca.store, ca.der));
  EXPECT_EQ(Driver(8), 0u);
  EXPECT_EQ(library_.Repair(1081), 1u);
  EXPECT_EQ(Driver(8), 0u);
}

// The user declines the second certificate, as Windows lets him decline a
// new root: the repair says it failed, and the first one stays.
int additions = 0;
BOOL WINAPI RefuseTheSecond(HCERTSTORE store, PCCERT_CONTEXT context, DWORD disposition, PCCERT_CONTEXT* added) {
  if (additions++ == 1) {
    SetLastError(ERROR_CANCELLED);
    return FALSE;
  }
  return CertAddCertificateContextToStore(store, context, disposition, added);
}

TEST_F(RepairTest, CaCertificateRefusedByTheStoreIsNoRepair) {
  additions = 0;
  envcheck::SetStoreAdditionForTests(RefuseTheSecond);
  EXPECT_EQ(envcheck::InstallCaCertificates(), 0u);
  envcheck::SetStoreAdditionForTests(nullptr);
  const auto& files = client_pc::CaFiles();
  EXPECT_TRUE(client_pc::StoreHolds("CA", files[0].der));
  EXPECT_FALSE(client_pc::InAnyStore(files[1].der));
  EXPECT_FALSE(client_pc::InAnyStore(files[2].der));
  EXPECT_EQ(Driver(8), 1081u);
}

TEST_F(RepairTest, KeyCertificatesRegisteredWithTheOutcomeShown) {
  struct Case {
    const char* name;
    std::function<void(RepairTest*)> arrange;
    unsigned repaired;
    int text;
    bool successIcon;
  };
  const Case cases[] = {
      {"RSA certificate only", [](RepairTest* t) { t->AddCert("r", "sig", "rsa", 2048); }, 1, 302, true},
      {"RSA and both SM2",
       [](RepairTest* t) {
         t->AddCert("r", "sig", "rsa", 1024);
         t->AddCert("s", "sig", "sm2", 256);
         t->AddCert("s", "kx", "sm2", 256);
       },
       1, 302, true},
      {"SM2 without RSA", [](RepairTest* t) { t->AddCert("s", "sig", "sm2", 256); }, 0, 303, false},
  };
  for (const Case& c : cases) {
    client_pc::Reset();
    ResetBench();
    PlugKey();
    c.arrange(this);
    EXPECT_EQ(Driver(7), 1063u) << c.name;
    {
      DialogWatcher tip(library_.module);
      EXPECT_EQ(library_.Repair(1063), c.repaired) << c.name;
      Sleep(100);
      EXPECT_EQ(tip.seen, 1) << c.name;
      EXPECT_EQ(tip.text, UiText(c.text)) << c.name;
      EXPECT_EQ(tip.successIcon, c.successIcon) << c.name;
    }
    if (c.repaired == 1) {
      EXPECT_TRUE(client_pc::StoreHolds("MY", CertOf("r", "sig"))) << c.name;
      EXPECT_EQ(Driver(7), 0u) << c.name;
    }
  }
  // Without a key: the failure text, and nothing repaired.
  ResetBench();
  DialogWatcher tip(library_.module);
  EXPECT_EQ(library_.Repair(1063), 0u);
  Sleep(100);
  EXPECT_EQ(tip.text, UiText(303));
}

TEST_F(RepairTest, SmCertificatesGoToTheAddressBook) {
  PlugKey();
  AddCert("r", "sig", "rsa", 2048);
  AddCert("s", "sig", "sm2", 256);
  AddCert("s", "kx", "sm2", 256);
  DialogWatcher tip(library_.module);
  EXPECT_EQ(library_.Repair(1063), 1u);
  EXPECT_TRUE(client_pc::StoreHolds("addressbook", CertOf("s", "sig")));
  EXPECT_TRUE(client_pc::StoreHolds("addressbook", CertOf("s", "kx")));
  EXPECT_FALSE(client_pc::StoreHolds("MY", CertOf("s", "sig")));
}

TEST_F(RepairTest, AssistantStartedInItsFolderAndWaitedFor) {
  EXPECT_EQ(Driver(6), 1071u);
  EXPECT_EQ(library_.Repair(1071), 1u);
  // The stand-in's starter ends only once its resident copy holds the
  // mutex: a Repair that waited finds the assistant running.
  EXPECT_EQ(Driver(6), 0u);
  const std::string starts = client_pc::FileText(kAssistantStartsLog);
  EXPECT_NE(starts.find("dir=C:\\Program Files (x86)\\Zorvane\\QJBANK"), std::string::npos) << starts;
  EXPECT_NE(starts.find("args=/S"), std::string::npos) << starts;
}

TEST_F(RepairTest, AssistantWithoutTheCspStartsNothing) {
  client_pc::DeleteCspKey(View::Native);
  client_pc::DeleteCspKey(View::Wow32);
  EXPECT_EQ(library_.Repair(1071), 0u);
  EXPECT_EQ(Driver(6), 1071u);
  EXPECT_EQ(GetFileAttributesA(kAssistantStartsLog), INVALID_FILE_ATTRIBUTES);
}

TEST_F(RepairTest, PluginsRegisteredByBothRegsvr32sAndWaitedFor) {
  client_pc::DeletePluginTypeLib();
  EXPECT_EQ(Driver(3), 1031u);
  EXPECT_EQ(library_.Repair(1031), 1u);
  // Each registration sleeps before it writes its line: both lines there
  // now means both regsvr32 were waited for.
  const std::string registrations = client_pc::FileText(kPluginRegistrationsLog);
  EXPECT_NE(registrations.find("registered npRU2vODIraz.dll 32"), std::string::npos) << registrations;
  EXPECT_NE(registrations.find("registered RU2vODIraz.dll 64"), std::string::npos) << registrations;
  EXPECT_LT(registrations.find("32"), registrations.find("64")) << "the 32-bit plug-in comes first";
  EXPECT_EQ(Driver(3), 0u);
}

TEST_F(RepairTest, PluginRegistrationThatCannotStartIsNoRepair) {
  // What a refused elevation leaves: ShellExecuteEx fails for the 32-bit
  // regsvr32 (here with the system's "not found" box, which a refusal does
  // not show). The native plug-in is registered all the same.
  client_pc::HideFile("C:\\windows\\syswow64\\regsvr32.exe");
  {
    DialogWatcher boxes(library_.module);
    EXPECT_EQ(library_.Repair(1031), 0u);
  }
  const std::string registrations = client_pc::FileText(kPluginRegistrationsLog);
  EXPECT_EQ(registrations.find("npRU2vODIraz.dll"), std::string::npos) << registrations;
  EXPECT_NE(registrations.find("registered RU2vODIraz.dll 64"), std::string::npos) << registrations;
}

TEST_F(RepairTest, CodesWithoutARepairChangeNothingAndEndWithoutTheBanner) {
  for (int code : {1061, 1011, 1021, 1022, 1091, 0, 9999}) {
    umlog::SwitchOn();
    EXPECT_EQ(library_.Repair(code), 0u) << code;
    const std::vector<std::string> lines = umlog::Messages();
    ASSERT_FALSE(lines.empty());
    char expected[64];
    std::snprintf(expected, sizeof expected, "Repair IN iErrorCode=%x", code);
    EXPECT_EQ(lines.back(), expected) << code;
  }
}

// The bank's assistant on a PC broken every way these checks can see: it
// runs the checks, repairs what has a repair, and checks again.
TEST_F(RepairTest, AssistantsRoundRepairsWhatHasARepair) {
  PlugKey("personalised", {"tries=0"});
  AddCert("r", "sig", "rsa", 2048);
  client_pc::HideProductFile("QJBANK64C.dll");
  client_pc::DeletePluginTypeLib();
  const int indexes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 13};
  auto round = [&] {
    std::map<int, unsigned> codes;
    for (int index : indexes) {
      char buffer[256];
      int length = sizeof buffer;
      codes[index] = library_.DriverInfo(index, buffer, &length);
    }
    return codes;
  };
  const std::map<int, unsigned> before = round();
  const std::map<int, unsigned> expectedBefore = {{1, 0},    {2, 1022}, {3, 1031}, {4, 0},    {5, 0},
                                                  {6, 1071}, {7, 1063}, {8, 1081}, {9, 1091}, {13, 0}};
  EXPECT_EQ(before, expectedBefore);
  std::map<unsigned, unsigned> repaired;
  {
    DialogWatcher tip(library_.module);
    for (const auto& [index, code] : before)
      if (code != 0) repaired[code] = library_.Repair(static_cast<int>(code));
  }
  const std::map<unsigned, unsigned> expectedRepairs = {{1022, 0}, {1031, 1}, {1063, 1},
                                                        {1071, 1}, {1081, 1}, {1091, 0}};
  EXPECT_EQ(repaired, expectedRepairs);
  std::map<int, unsigned> expectedAfter = expectedBefore;
  for (int index : {3, 6, 7, 8}) expectedAfter[index] = 0;
  EXPECT_EQ(round(), expectedAfter);
}

}  // namespace
}  // namespace envcheck_test
