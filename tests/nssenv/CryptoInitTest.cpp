#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "NssTestSupport.h"
#include "nssenv/CryptoInit.h"

namespace {

using nssenv::check_crypto;
using nssenv::ConfigDirectory;
using nssenv::Flavour;
using nssenv::init_crypto;

void Start(Flavour flavour) {
  nssenv::ResetEnv(nssenv::LinkedNssApi(), flavour);
  std::snprintf(nssenv::Env().errorPrefix, nssenv::kErrorPrefixSize, "prefix");
}

TEST(ConfigDirectoryTest, BaseFolderLosesOneTrailingSlashAndIsFixedOnce) {
  struct Case {
    const char* base;
    const char* directory;
  } cases[] = {
      {"/p/profile/", "/p/profile"},
      {"/p/profile//", "/p/profile/"},
      {"C:\\p\\profile\\", "C:\\p\\profile\\"},
      {"/p/profile", "/p/profile"},
  };
  for (const Case& c : cases) {
    Start(Flavour::kFoxRegTool);
    EXPECT_STREQ(ConfigDirectory(c.base), c.directory);
    EXPECT_STREQ(ConfigDirectory("/another/profile"), c.directory);
  }
}

TEST(ConfigDirectoryTest, BaseFolderIsCutAt900Characters) {
  Start(Flavour::kFoxRegTool);
  const std::string longBase(1000, 'a');
  EXPECT_EQ(std::string(ConfigDirectory(longBase.c_str())), std::string(900, 'a'));
}

TEST(CheckCryptoTest, CodesAndMessages) {
  nsstest::ScratchDir scratch;
  const std::string sqlOnly = scratch.path() + "/sql";
  const std::string legacy = scratch.path() + "/legacy";
  nsstest::Run("mkdir -p " + sqlOnly + " " + legacy);
  nsstest::MakeDatabase(sqlOnly);
  nsstest::MakeDatabase(legacy, true);
  struct Case {
    std::string base;
    int code;
    std::string out, err;
  } cases[] = {
      {"/", 10, "", "ERROR: Cannot determine database directory: use the -dbdir option.\n"},
      {"multiaccess:anything", 0, "", ""},
      {scratch.path() + "/missing/", 18, "",
       "ERROR: Directory \"" + scratch.path() + "/missing\" does not exist.\n"},
      {sqlOnly, 15, "", "ERROR: File \"" + sqlOnly + "/secmod.db\" does not exist.\n"},
      {legacy + "/", 0, "Using database directory " + legacy + "...\n", ""},
  };
  for (const Case& c : cases) {
    Start(Flavour::kFoxRegTool);
    ConfigDirectory(c.base.c_str());
    int code = -1;
    const auto console = nsstest::Capture([&] { code = check_crypto(); });
    EXPECT_EQ(code, c.code) << c.base;
    EXPECT_EQ(console.out, c.out) << c.base;
    EXPECT_EQ(console.err, c.err) << c.base;
  }
}

// Without a profile nothing is opened: not even a database planted where
// NSS's own fallback, HOME + ".netscape", would look.
TEST(CheckCryptoTest, NoProfileGives18AndOpensNothing) {
  nsstest::ScratchDir scratch;
  nsstest::Run("mkdir -p " + scratch.path() + "/.netscape");
  nsstest::MakeDatabase(scratch.path() + "/.netscape", true);
  const char* saved = std::getenv("HOME");
  const std::string savedHome = saved ? saved : "";
  for (const char* home : {scratch.path().c_str(), static_cast<const char*>(nullptr)}) {
    for (const char* base : {static_cast<const char*>(nullptr), ""}) {
      if (home) setenv("HOME", home, 1); else unsetenv("HOME");
      Start(Flavour::kFoxRegTool);
      EXPECT_STREQ(ConfigDirectory(base), "");
      int code = -1;
      const auto console = nsstest::Capture([&] { code = check_crypto(); });
      EXPECT_EQ(code, 18);
      EXPECT_EQ(console.err, "ERROR: No profile found: no database directory is opened.\n");
      EXPECT_EQ(init_crypto(false), 18);
      EXPECT_FALSE(NSS_IsInitialized());
    }
  }
  if (saved) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
}

TEST(InitCryptoTest, OpensSqlDatabase) {
  nsstest::ScratchDir scratch;
  nsstest::MakeDatabase(scratch.path());
  Start(Flavour::kSignBridge);
  ConfigDirectory(scratch.path().c_str());
  nsstest::Capture([] { check_crypto(); });
  EXPECT_EQ(init_crypto(false), 0);
  EXPECT_TRUE(NSS_IsInitialized());
  NSS_Shutdown();
}

// NSS 3.87 opens a legacy-only profile through "sql:" as well (it reads the
// old files in update mode); FoxRegTool's retry is for NSS that does not.
TEST(InitCryptoTest, LegacyOnlyProfileOpens) {
  nsstest::ScratchDir scratch;
  nsstest::MakeDatabase(scratch.path(), true);
  Start(Flavour::kFoxRegTool);
  ConfigDirectory(scratch.path().c_str());
  nsstest::Capture([] { check_crypto(); });
  EXPECT_EQ(init_crypto(false), 0);
  EXPECT_NE(PK11_GetInternalKeySlot(), nullptr);
  NSS_Shutdown();
}

// The retry seen through a table whose NSS_Initialize records its
// directories and fails.
std::vector<std::string> initializeCalls;
SECStatus RecordingInitialize(const char* dir, const char*, const char*, const char*, PRUint32) {
  initializeCalls.push_back(dir);
  return SECFailure;
}

TEST(InitCryptoTest, FoxRegToolRetriesInLegacyFormSignBridgeDoesNot) {
  nssenv::NssApi api = nssenv::LinkedNssApi();
  api.NSS_Initialize = &RecordingInitialize;
  for (Flavour flavour : {Flavour::kFoxRegTool, Flavour::kSignBridge}) {
    nssenv::ResetEnv(api, flavour);
    ConfigDirectory("/p/profile/");
    initializeCalls.clear();
    int code = -1;
    nsstest::Capture([&] { code = init_crypto(false); });
    EXPECT_EQ(code, 46);
    const std::vector<std::string> expected =
        flavour == Flavour::kFoxRegTool ? std::vector<std::string>{"sql:/p/profile", "/p/profile"}
                                        : std::vector<std::string>{"sql:/p/profile"};
    EXPECT_EQ(initializeCalls, expected);
  }
}

TEST(InitCryptoTest, FailureLineInEachFlavour) {
  nsstest::ScratchDir scratch;
  const std::string file = scratch.path() + "/not-a-folder";
  nsstest::WriteFile(file, "x");
  for (Flavour flavour : {Flavour::kFoxRegTool, Flavour::kSignBridge}) {
    Start(flavour);
    ConfigDirectory(file.c_str());
    int code = -1;
    const auto console = nsstest::Capture([&] { code = init_crypto(false); });
    EXPECT_EQ(code, 46);
    const std::string head = flavour == Flavour::kFoxRegTool ? "prefix: function failed: SEC_ERROR_"
                                                             : "prefix: NSS_Initialize failed: ";
    EXPECT_EQ(console.err.rfind(head, 0), 0u) << console.err;
    EXPECT_EQ(console.out, "");
    if (code == 0) NSS_Shutdown();
  }
}

}  // namespace
