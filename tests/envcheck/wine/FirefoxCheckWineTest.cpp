// DriverInfo 12 through SignBridge.dll. Most cases register NSS's
// root-certificate module as the key's module: the key's token is not among
// its slots, so the user's certificate is never visible. What is shown is
// the PIN's way: asked once per loaded library through the verify dialog,
// then taken from the secret cache; a cancelled dialog asks again on the
// next call. For a 32-bit Firefox the same runs from the installed layout,
// the login handed to the 32-bit FoxRegTool. The last cases register the
// key's own module, whose token shows the certificate.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "DialogDriving.h"
#include "EnvironmentFixture.h"
#include "keysim/card/KeyValues.h"
#include "pinui/resources/ResourceIds.h"
#include "tests/signbridge/UmLog.h"

namespace envcheck_test {
namespace {

const std::string kPin = keysim::values::kChangedUserPin;
constexpr char kFirefoxKey[] = "SOFTWARE\\Mozilla\\Mozilla Firefox";
constexpr char kFirefox32Key[] = "SOFTWARE\\WOW6432Node\\Mozilla\\Mozilla Firefox";
constexpr char kSystemModule[] = "C:\\windows\\system32\\ZUVEDAv.dll";
constexpr char kSystem32BitModule[] = "C:\\windows\\syswow64\\ZUVEDAv.dll";
constexpr char kLayout[] = "C:\\SignBridgeLayout";

std::string FirefoxFolder() {
  char appData[MAX_PATH] = {};
  GetEnvironmentVariableA("APPDATA", appData, sizeof appData);
  return std::string(appData) + "\\Mozilla\\Firefox";
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::string FileText(const std::string& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

void CreateFolders(const std::string& path) {
  for (std::size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  CreateDirectoryA(path.c_str(), nullptr);
}

// Firefox registered under the key (its default value set), and a default
// profile whose empty folder NSS fills on first opening.
void RegisterFirefox(const char* keyPath) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const char version[] = "115.0 (en-US)";
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
  RegCloseKey(key);
  // Each test starts from an empty profile: NSS makes its databases anew.
  const std::string firefox = FirefoxFolder();
  const std::string profile = firefox + "\\Profiles\\check.default";
  CreateFolders(profile);
  for (const char* file : {"cert9.db", "key4.db", "pkcs11.txt"}) DeleteFileA((profile + "\\" + file).c_str());
  FILE* ini = std::fopen((firefox + "\\profiles.ini").c_str(), "wb");
  ASSERT_NE(ini, nullptr);
  std::fputs("[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/check.default\r\nDefault=1\r\n", ini);
  std::fclose(ini);
}

void CopyFolderFiles(const std::string& from, const std::string& to) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((from + "\\*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE) << from;
  do {
    // NSS, once loaded by an earlier test's SignBridge, stays loaded: its
    // files, copied then, are kept.
    const std::string target = to + "\\" + found.cFileName;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
      EXPECT_TRUE(CopyFileA((from + "\\" + found.cFileName).c_str(), target.c_str(), TRUE)) << target;
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

class FirefoxCheck : public EnvironmentTest {
 protected:
  // What is installed as the key's module, from a build folder: NSS's
  // root-certificate module, or the key's own (tests that show a
  // certificate found).
  explicit FirefoxCheck(const char* module = "Plugins\\nssckbi.dll") : module_(module) {}

  // A 64-bit Firefox with that module registered by Repair 1104.
  void SetUp() override {
    EnvironmentTest::SetUp();
    RegisterFirefox(kFirefoxKey);
    ASSERT_TRUE(CopyFileA((ProgramFolder() + module_).c_str(), kSystemModule, FALSE));
    ASSERT_EQ(library_.Repair(1104), 1u);
  }
  void TearDown() override {
    EnvironmentTest::TearDown();
    DeleteFileA(kSystemModule);
    DeleteFileA(kSystem32BitModule);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kFirefoxKey, KEY_WOW64_64KEY, 0);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kFirefox32Key, KEY_WOW64_64KEY, 0);
  }

  // Index 12 on a thread of its own; the verify dialog, if it shows, gets
  // the PIN (or is cancelled when pin is null). Whether it showed goes to
  // *asked.
  unsigned CheckWithDialog(const char* pin, bool* asked) {
    AsyncCall check([&] { return Driver(12); });
    HWND dialog = nullptr;
    while (!check.Wait(50)) {
      dialog = FindDialog([](HWND w) { return Has(w, IDC_VERIFY_PIN); }, 50);
      if (dialog != nullptr) break;
    }
    *asked = dialog != nullptr;
    if (dialog != nullptr) {
      if (pin != nullptr) {
        TypeInto(GetDlgItem(dialog, IDC_VERIFY_PIN), pin);
        PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      } else {
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      }
    }
    EXPECT_TRUE(check.Wait(kCallMs));
    return check.result();
  }

  const char* module_;
};

TEST_F(FirefoxCheck, PinAskedOnceThenTakenFromTheCache) {
  PlugKey();
  AddCert("r", "sig", "rsa", 2048);
  bool asked = false;
  EXPECT_EQ(CheckWithDialog(kPin.c_str(), &asked), 1106u) << "the key's token is not a slot of the module";
  EXPECT_TRUE(asked) << "first call";
  EXPECT_EQ(CheckWithDialog(kPin.c_str(), &asked), 1106u);
  EXPECT_FALSE(asked) << "second call: the PIN comes from the secret cache";

  // Both calls had a PIN to log in with: the cached one is not missing.
  const std::string log = umlog::RawText();
  for (const char* line : {"KCheckFireFoxInstallCert In", "FindUserCert IN", "PK11_FindSlotByName fail"})
    EXPECT_EQ(Count(log, line), 2) << line;
  EXPECT_EQ(log.find(kPin), std::string::npos) << "the PIN is in the log";
}

TEST_F(FirefoxCheck, CancelledDialogAsksAgain) {
  PlugKey();
  AddCert("r", "sig", "rsa", 2048);
  bool asked = false;
  EXPECT_EQ(CheckWithDialog(nullptr, &asked), 3012u);
  EXPECT_TRUE(asked);
  EXPECT_EQ(CheckWithDialog(nullptr, &asked), 3012u);
  EXPECT_TRUE(asked) << "asked again after a cancel";
  EXPECT_EQ(CheckWithDialog(kPin.c_str(), &asked), 1106u);
  EXPECT_TRUE(asked);
  EXPECT_EQ(Count(umlog::RawText(), "FindUserCert IN"), 1) << "a cancelled dialog goes no further";
}

TEST_F(FirefoxCheck, AnswersBeforeThePin) {
  struct Case {
    const char* what;
    bool key;
    bool certificate;
    unsigned expected;
  } cases[] = {
      {"no key", false, false, 1011u},
      {"no RSA certificate on the key", true, false, 3014u},
  };
  for (const Case& c : cases) {
    ResetBench();
    if (c.key) PlugKey();
    if (c.certificate) AddCert("r", "sig", "rsa", 2048);
    bool asked = false;
    EXPECT_EQ(CheckWithDialog(kPin.c_str(), &asked), c.expected) << c.what;
    EXPECT_FALSE(asked) << c.what;
  }
}

TEST_F(FirefoxCheck, NoProfileGivesTheModuleCode) {
  PlugKey();
  AddCert("r", "sig", "rsa", 2048);
  // The configuration directory is fixed by the first opening in a loaded
  // library: this library has not opened one yet.
  library_.Unload();
  DeleteFileA((FirefoxFolder() + "\\profiles.ini").c_str());
  ASSERT_TRUE(library_.Load());
  bool asked = false;
  EXPECT_EQ(CheckWithDialog(kPin.c_str(), &asked), 1104u);
  EXPECT_FALSE(asked);
}

// The installed layout: the 64-bit SignBridge with its NSS under x64, the
// 32-bit FoxRegTool with its NSS under x86\Plugins; a 32-bit Firefox with
// the 32-bit stand-in module in SysWOW64, registered by Repair 1104 through
// that FoxRegTool.
class FirefoxCheck32 : public FirefoxCheck {
 protected:
  explicit FirefoxCheck32(const char* module = "Plugins\\nssckbi.dll") : FirefoxCheck(module) {}

  void SetUp() override {
    EnvironmentTest::SetUp();
    library_.Unload();
    const std::string x64 = std::string(kLayout) + "\\x64", x86 = std::string(kLayout) + "\\x86\\Plugins";
    CreateFolders(x64 + "\\Plugins");
    CreateFolders(x86);
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "SignBridge.dll").c_str(), (x64 + "\\SignBridge.dll").c_str(), FALSE));
    CopyFolderFiles(ProgramFolder() + "Plugins", x64 + "\\Plugins");
    CopyFolderFiles(FIREFOX_TEST_WIN32_BIN "\\Plugins", x86);
    ASSERT_TRUE(CopyFileA(FIREFOX_TEST_WIN32_BIN "\\FoxRegTool.exe", (x86 + "\\FoxRegTool.exe").c_str(), FALSE));
    RegisterFirefox(kFirefox32Key);
    ASSERT_TRUE(CopyFileA((std::string(FIREFOX_TEST_WIN32_BIN "\\") + module_).c_str(), kSystem32BitModule, FALSE));
    ASSERT_TRUE(library_.LoadFrom((x64 + "\\SignBridge.dll").c_str()));
    ASSERT_EQ(library_.Repair(1104), 1u);
    const std::string modules = FileText(FirefoxFolder() + "\\Profiles\\check.default\\pkcs11.txt");
    ASSERT_NE(modules.find("library=C:\\windows\\syswow64\\ZUVEDAv.dll"), std::string::npos) << modules;
  }
};

TEST_F(FirefoxCheck32, LoginInThe32BitFoxRegToolWithThePinOnItsInput) {
  PlugKey();
  AddCert("r", "sig", "rsa", 2048);
  bool asked = false;
  EXPECT_EQ(CheckWithDialog(kPin.c_str(), &asked), 1106u);
  EXPECT_TRUE(asked);
  EXPECT_EQ(CheckWithDialog(kPin.c_str(), &asked), 1106u);
  EXPECT_FALSE(asked) << "second call: the PIN comes from the secret cache";

  // The helper logged in its own process: each call reached its search for
  // the key's token, with a PIN (none on standard input ends it earlier).
  const std::string log = umlog::RawText();
  EXPECT_EQ(Count(log, "findusercert nRet=ffffffff"), 2) << log;
  EXPECT_EQ(Count(log, "FindUserCert IN"), 2);
  EXPECT_EQ(Count(log, "PK11_FindSlotByName fail"), 2);
  EXPECT_EQ(log.find(kPin), std::string::npos) << "the PIN is in the log";
}

TEST_F(FirefoxCheck32, Without32BitFoxRegToolTheCertificateIsNotSeen) {
  PlugKey();
  AddCert("r", "sig", "rsa", 2048);
  ASSERT_TRUE(DeleteFileA((std::string(kLayout) + "\\x86\\Plugins\\FoxRegTool.exe").c_str()));
  bool asked = false;
  EXPECT_EQ(CheckWithDialog(kPin.c_str(), &asked), 1106u);
  EXPECT_TRUE(asked);
  EXPECT_NE(umlog::RawText().find("FoxRegTool.exe not started, error="), std::string::npos);
}

// With the key's own module the token holds the certificate under
// "tokenLabel:container": the check finds it, for a 64-bit Firefox in
// SignBridge's process and for a 32-bit one through the 32-bit FoxRegTool.
class FirefoxCheckKeyModule : public FirefoxCheck {
 protected:
  FirefoxCheckKeyModule() : FirefoxCheck("ZUVEDAv.dll") {}
};
class FirefoxCheckKeyModule32 : public FirefoxCheck32 {
 protected:
  FirefoxCheckKeyModule32() : FirefoxCheck32("ZUVEDAv.dll") {}
};

// Both calls find the certificate; only the first asks for the PIN.
void ExpectFoundTwiceAskedOnce(const std::function<unsigned(const char*, bool*)>& check) {
  bool asked = false;
  EXPECT_EQ(check(kPin.c_str(), &asked), 0u);
  EXPECT_TRUE(asked) << "first call";
  EXPECT_EQ(check(kPin.c_str(), &asked), 0u) << "with the PIN from the secret cache";
  EXPECT_FALSE(asked) << "second call";
  EXPECT_EQ(umlog::RawText().find(kPin), std::string::npos) << "the PIN is in the log";
}

TEST_F(FirefoxCheckKeyModule, CertificateFoundOnTheKeysToken) {
  PlugKey();
  AddCert("r", "sig", "rsa", 2048);
  ExpectFoundTwiceAskedOnce([this](const char* pin, bool* asked) { return CheckWithDialog(pin, asked); });
  EXPECT_EQ(Count(umlog::RawText(), "rv = SECFailure;"), 0);
}

TEST_F(FirefoxCheckKeyModule32, CertificateFoundThroughThe32BitFoxRegTool) {
  PlugKey();
  AddCert("r", "sig", "rsa", 2048);
  ExpectFoundTwiceAskedOnce([this](const char* pin, bool* asked) { return CheckWithDialog(pin, asked); });
  EXPECT_EQ(Count(umlog::RawText(), "findusercert nRet=0"), 2);
}

}  // namespace
}  // namespace envcheck_test
