#include <gtest/gtest.h>

#include <string>

#include "NssTestSupport.h"
#include "nssenv/ModuleOps.h"

namespace {

using nssenv::AddModule;
using nssenv::DeleteModule;
using nssenv::FindModule;

constexpr char kInternalModuleName[] = "NSS Internal PKCS #11 Module";

class ModuleOpsTest : public nsstest::OpenDatabase {
 protected:
  std::string ModuleList() {
    Close();
    return nsstest::Run("modutil -list -dbdir sql:" + db_).output;
  }
  int Add(const char* name, nsstest::Console* console = nullptr) {
    int code = -1;
    auto c = nsstest::Capture([&] { code = AddModule(name, SOFTHSM2_MODULE, "", "", ""); });
    if (console) *console = c;
    return code;
  }
};

TEST_F(ModuleOpsTest, AddedModuleIsListedByModutil) {
  nsstest::Console console;
  EXPECT_EQ(Add("QJ-ZK-PKCS11", &console), 0);
  EXPECT_EQ(console.out, "Module \"QJ-ZK-PKCS11\" added to database.\n");
  EXPECT_EQ(console.err, "");
  const std::string list = ModuleList();
  EXPECT_NE(list.find("2. QJ-ZK-PKCS11\n"), std::string::npos) << list;
  EXPECT_NE(list.find(std::string("library name: ") + SOFTHSM2_MODULE), std::string::npos) << list;
}

TEST_F(ModuleOpsTest, SecondAddGives22WithNssCause) {
  ASSERT_EQ(Add("QJ-ZK-PKCS11"), 0);
  nsstest::Console console;
  EXPECT_EQ(Add("QJ-ZK-PKCS11", &console), 22);
  EXPECT_EQ(console.out, "");
  const std::string head = "ERROR: Failed to add module \"QJ-ZK-PKCS11\". Probable cause : \"";
  ASSERT_EQ(console.err.rfind(head, 0), 0u) << console.err;
  // The cause is NSS's text for its error (NSS rarely sets an NSPR text).
  const std::string cause = PR_ErrorToString(PORT_GetError(), PR_LANGUAGE_I_DEFAULT);
  EXPECT_FALSE(cause.empty());
  EXPECT_EQ(console.err, head + cause + "\".\n");
}

TEST_F(ModuleOpsTest, AddOfMissingLibraryGives22) {
  int code = -1;
  const auto console =
      nsstest::Capture([&] { code = AddModule("Nothing", "/nonexistent/lib.so", "", "", ""); });
  EXPECT_EQ(code, 22);
  EXPECT_EQ(console.err.rfind("ERROR: Failed to add module \"Nothing\". Probable cause : \"", 0), 0u);
  EXPECT_EQ(ModuleList().find("Nothing"), std::string::npos);
}

TEST_F(ModuleOpsTest, FindModuleCodes) {
  ASSERT_EQ(Add("QJ-ZK-PKCS11"), 0);
  struct Case {
    const char* name;
    int code;
    const char* err;
  } cases[] = {
      {nullptr, 2, ""},
      {"", 2, ""},
      {"QJ-ZK-PKCS11", 0, ""},
      {"qj-zk-pkcs11-other", 29, "ERROR: Module \"qj-zk-pkcs11-other\" not found in database.\n"},
  };
  for (const Case& c : cases) {
    int code = -1;
    const auto console = nsstest::Capture([&] { code = FindModule(c.name); });
    EXPECT_EQ(code, c.code) << (c.name ? c.name : "(null)");
    EXPECT_EQ(console.err, c.err);
    EXPECT_EQ(console.out, "");
  }
}

TEST_F(ModuleOpsTest, DeleteModuleCodes) {
  ASSERT_EQ(Add("QJ-ZK-PKCS11"), 0);
  int code = -1;
  auto console = nsstest::Capture([&] { code = DeleteModule(kInternalModuleName); });
  EXPECT_EQ(code, 25);
  EXPECT_EQ(console.err, "ERROR: Cannot delete internal module.\n");

  console = nsstest::Capture([&] { code = DeleteModule("Not-Registered"); });
  EXPECT_EQ(code, 26);
  EXPECT_EQ(console.err, "ERROR: Failed to delete module \"Not-Registered\".\n");

  console = nsstest::Capture([&] { code = DeleteModule("QJ-ZK-PKCS11"); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(console.out, "Module \"QJ-ZK-PKCS11\" deleted from database.\n");
  EXPECT_EQ(FindModule("QJ-ZK-PKCS11"), 29);

  const std::string list = ModuleList();
  EXPECT_EQ(list.find("QJ-ZK-PKCS11"), std::string::npos) << list;
  EXPECT_NE(list.find(kInternalModuleName), std::string::npos) << list;
}

}  // namespace
