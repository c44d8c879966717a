// The Windows side of the Firefox logic under Wine: registry detection,
// profiles.ini, the system folders, and SignBridge's run-time NSS loading.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "nssenv/Firefox.h"
#include "nssenv/NssEnvState.h"
#include "nssenv/NssFallback.h"
#include "nssenv/OtherArchitecture.h"
#include "nssenv/platform/HelperProcess.h"

namespace {

using nssenv::FF_32BIT;
using nssenv::FF_64BIT;
using nssenv::FF_NOT_INSTALLED;

constexpr char kKey64[] = "SOFTWARE\\Mozilla\\Mozilla Firefox";
constexpr char kKey32[] = "SOFTWARE\\WOW6432Node\\Mozilla\\Mozilla Firefox";

// The test program links no NSS: every slot is a fallback, so console lines
// go nowhere.
const nssenv::NssApi& UnloadedApi() {
  static nssenv::NssApi api;
  nssenv::FillEmptySlots(api);
  return api;
}

void DeleteFirefoxKeys() {
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kKey64, KEY_WOW64_64KEY, 0);
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kKey32, KEY_WOW64_64KEY, 0);
}

void MakeFirefoxKey(const char* path, const char* defaultValue) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (defaultValue)
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(defaultValue),
                   static_cast<DWORD>(std::strlen(defaultValue) + 1));
  RegCloseKey(key);
}

class FirefoxInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nssenv::ResetEnv(UnloadedApi(), nssenv::Flavour::kFoxRegTool);
    DeleteFirefoxKeys();
  }
  void TearDown() override { DeleteFirefoxKeys(); }
};

TEST_F(FirefoxInfoTest, RegistrationsGiveTheKind) {
  struct Case {
    const char* key32Value;  // null: no key; "": key without default value
    const char* key64Value;
    int kind;
  } cases[] = {
      {nullptr, nullptr, FF_NOT_INSTALLED},
      {nullptr, "115.0 (x64 en-US)", FF_64BIT},
      {nullptr, "", FF_NOT_INSTALLED},
      {"115.0 (x86 en-US)", nullptr, FF_32BIT},
      {"115.0 (x86 en-US)", "115.0 (x64 en-US)", FF_32BIT},  // the 32-bit view is asked first
      {"", "115.0 (x64 en-US)", FF_NOT_INSTALLED},
  };
  for (const Case& c : cases) {
    DeleteFirefoxKeys();
    if (c.key32Value) MakeFirefoxKey(kKey32, *c.key32Value ? c.key32Value : nullptr);
    if (c.key64Value) MakeFirefoxKey(kKey64, *c.key64Value ? c.key64Value : nullptr);
    EXPECT_EQ(nssenv::GetFirefoxInfo(), c.kind)
        << (c.key32Value ? c.key32Value : "-") << " / " << (c.key64Value ? c.key64Value : "-");
  }
}

std::string TempFolder(const char* name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string folder = std::string(temp) + name;
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

TEST(FindDefaultProfileTest, ProfilesIniCases) {
  nssenv::ResetEnv(UnloadedApi(), nssenv::Flavour::kSignBridge);
  const std::string folder = TempFolder("nssenv-profiles");
  const std::string ini = folder + "\\profiles.ini";
  struct Case {
    const char* text;  // null: no profiles.ini
    std::string profile;
  } cases[] = {
      {"[General]\r\nStartWithLastProfile=1\r\n[Profile1]\r\nName=b\r\nIsRelative=1\r\n"
       "Path=Profiles/b.default\r\nDefault=1\r\n[Profile0]\r\nName=a\r\nIsRelative=1\r\n"
       "Path=Profiles/a.default\r\n",
       folder + "\\Profiles/b.default"},
      {"[Profile1]\r\nIsRelative=1\r\nPath=Profiles/b.default\r\nDefault=0\r\n"
       "[Profile0]\r\nIsRelative=0\r\nPath=D:\\Firefox\\absolute.profile\r\n",
       "D:\\Firefox\\absolute.profile"},
      {"[Profile0]\r\nIsRelative=1\r\nPath=Profiles/first\r\n[Profile2]\r\nDefault=1\r\n"
       "IsRelative=1\r\nPath=Profiles/chosen/\r\n",
       folder + "\\Profiles/chosen/"},
      {"[Profile0]\r\nName=nothing\r\n", ""},
      {nullptr, ""},
      // The installation's own profile wins over a stale "Default=1".
      {"[Install308046B0AF4A39CB]\r\nDefault=Profiles/a.default-release\r\nLocked=1\r\n"
       "[Profile1]\r\nName=old\r\nIsRelative=1\r\nPath=Profiles/old.default\r\nDefault=1\r\n"
       "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/a.default-release\r\n",
       folder + "\\Profiles/a.default-release"},
      {"[Install1]\r\nDefault=E:\\moved\\profile\r\n[Profile0]\r\nIsRelative=0\r\nPath=E:\\moved\\profile\r\n"
       "[Profile1]\r\nIsRelative=1\r\nPath=Profiles/b\r\nDefault=1\r\n",
       "E:\\moved\\profile"},
      // An installation whose profile has no section of its own.
      {"[InstallABC]\r\nDefault=Profiles/x.default\r\n[Profile0]\r\nIsRelative=1\r\nPath=Profiles/y\r\nDefault=1\r\n",
       folder + "\\Profiles/x.default"},
      // An install section without Default= leaves the older rule.
      {"[InstallABC]\r\nLocked=1\r\n[Profile0]\r\nIsRelative=1\r\nPath=Profiles/y\r\nDefault=1\r\n",
       folder + "\\Profiles/y"},
  };
  for (const Case& c : cases) {
    DeleteFileA(ini.c_str());
    if (c.text) std::ofstream(ini, std::ios::binary) << c.text;
    std::snprintf(nssenv::Env().profilePath, nssenv::kProfilePathSize, "stale");
    nssenv::FindDefaultProfile(folder.c_str());
    EXPECT_EQ(std::string(nssenv::Env().profilePath), c.profile) << (c.text ? c.text : "(none)");
  }
  DeleteFileA(ini.c_str());
}

TEST(GetModulePathNameTest, SystemFolders) {
  char system[MAX_PATH], wow64[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  GetSystemWow64DirectoryA(wow64, sizeof wow64);
  const std::string native = std::string(system) + "\\kernel32.dll";
  const std::string x86 = std::string(wow64) + "\\kernel32.dll";
  char out[MAX_PATH];
  EXPECT_EQ(nssenv::GetModulePathName("kernel32.dll", out, sizeof out, 1), static_cast<int>(native.size()));
  EXPECT_EQ(std::string(out), native);
  EXPECT_EQ(nssenv::GetModulePathName("kernel32.dll", out, sizeof out, 0), static_cast<int>(x86.size()));
  EXPECT_EQ(std::string(out), x86);

  // Only in the native folder: a 32-bit Firefox does not find it.
  const std::string onlyNative = std::string(system) + "\\nssenv-only-native.dll";
  std::ofstream(onlyNative, std::ios::binary) << "MZ";
  EXPECT_GT(nssenv::GetModulePathName("nssenv-only-native.dll", out, sizeof out, 1), 0);
  EXPECT_EQ(nssenv::GetModulePathName("nssenv-only-native.dll", out, sizeof out, 0), 0);
  DeleteFileA(onlyNative.c_str());

  EXPECT_EQ(nssenv::GetModulePathName("absent-library.dll", out, sizeof out, 1), 0);
  EXPECT_EQ(nssenv::GetModulePathName("", out, sizeof out, 1), 0);
  EXPECT_EQ(nssenv::GetModulePathName(nullptr, out, sizeof out, 1), 0);
  EXPECT_EQ(nssenv::GetModulePathName("kernel32.dll", out, 0, 1), 0);
  // The terminating zero must fit too.
  EXPECT_EQ(nssenv::GetModulePathName("kernel32.dll", out, native.size(), 1), 0);
  EXPECT_EQ(nssenv::GetModulePathName("kernel32.dll", out, native.size() + 1, 1),
            static_cast<int>(native.size()));
}

// --- SignBridge's run-time loading, through a probe program copied beside
// a "Plugins" folder holding some or all of our NSS.

struct ProbeRun {
  DWORD exitCode;
  std::string out;  // standard output only
};

ProbeRun RunProbe(const std::string& exe) {
  const std::string outFile = exe + ".out";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  // Standard error (NSS's lines) is left out of what the tests compare.
  HANDLE err = CreateFileA((exe + ".err").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  startup.hStdError = err;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::string command = "\"" + exe + "\"";
  ProbeRun run{~0u, {}};
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(out);
  CloseHandle(err);
  std::ifstream in(outFile);  // text mode: the probe's "\r\n" become "\n"
  run.out.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

std::string ThisFolder() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  *std::strrchr(path, '\\') = '\0';
  return path;
}

class NssLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A default profile folder without databases: NSS makes them.
    char appData[MAX_PATH] = {};
    GetEnvironmentVariableA("APPDATA", appData, sizeof appData);
    const std::string firefox = std::string(appData) + "\\Mozilla\\Firefox";
    SHCreate(firefox + "\\Profiles\\probe.default");
    ini_ = firefox + "\\profiles.ini";
    std::ofstream(ini_, std::ios::binary)
        << "[Profile0]\r\nIsRelative=1\r\nPath=Profiles\\probe.default\r\nDefault=1\r\n";
  }
  void TearDown() override { DeleteFileA(ini_.c_str()); }

  static void SHCreate(const std::string& path) {
    for (std::size_t i = 3; i <= path.size(); ++i)
      if (i == path.size() || path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
  }

  // A copy of the probe beside a Plugins folder with the named DLLs.
  std::string Install(const char* name, std::initializer_list<const char*> dlls) {
    const std::string folder = TempFolder(name);
    CreateDirectoryA((folder + "\\Plugins").c_str(), nullptr);
    const std::string exe = folder + "\\NssInitProbe.exe";
    CopyFileA((ThisFolder() + "\\nssenv_init_probe.exe").c_str(), exe.c_str(), FALSE);
    for (const char* dll : dlls)
      CopyFileA((ThisFolder() + "\\Plugins\\" + dll).c_str(), (folder + "\\Plugins\\" + dll).c_str(),
                FALSE);
    return exe;
  }
  std::string ini_;
};

TEST_F(NssLoadingTest, EmptyPluginsFailsWithoutCrashing) {
  const ProbeRun run = RunProbe(Install("nssenv-empty-plugins", {}));
  EXPECT_EQ(run.exitCode, 1u);
  // Without NSPR the directory test answers "does not exist".
  EXPECT_EQ(run.out, "Firefox check_crypto errcode:12\nInitNssEnv -1 0\n");
}

TEST_F(NssLoadingTest, MissingNss3GivesInitCryptoFailure) {
  const ProbeRun run =
      RunProbe(Install("nssenv-no-nss3", {"nspr4.dll", "plc4.dll", "plds4.dll", "nssutil3.dll", "smime3.dll"}));
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_NE(run.out.find("Firefox init_crypto errcode:2e\nInitNssEnv -1 0\n"), std::string::npos)
      << run.out;
}

TEST_F(NssLoadingTest, FullPluginsOpenTheProfileTwice) {
  const ProbeRun run = RunProbe(Install(
      "nssenv-full-plugins", {"nspr4.dll", "plc4.dll", "plds4.dll", "nssutil3.dll", "nss3.dll", "smime3.dll",
                              "softokn3.dll", "freebl3.dll", "sqlite3.dll", "nssdbm3.dll"}));
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  // The second cycle in the same process works as the first: a second
  // DriverInfo call must neither fail nor hang.
  // The probe exits 0 only after both cycles.
  const auto count = [&](const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = run.out.find(line); at != std::string::npos; at = run.out.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("InitNssEnv 0 1\n"), 2u) << run.out;
  EXPECT_EQ(count("FindModule 0\n"), 2u) << run.out;
}

// The command line handed to the other processor's FoxRegTool, split again
// by Windows' own parser: every argument comes back as it was.
TEST(HandoffCommandLine, WindowsSplitsItBackIntoTheArguments) {
  const char* const arguments[] = {"C:\\P\\x64\\..\\x86\\Plugins\\FoxRegTool.exe", "findusercert",
                                   "QJ TOKEN", "QJ TOKEN:{container \"one\"}", "", "ends\\", "a\\\\\"b"};
  char line[512] = {};
  for (const char* argument : arguments)
    ASSERT_TRUE(nssenv::AppendCommandLineArgument(line, sizeof line, argument)) << argument;
  wchar_t wide[512] = {};
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, line, -1, wide, 512), 0);
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(wide, &count);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(count, static_cast<int>(std::size(arguments))) << line;
  for (int i = 0; i < count; ++i) {
    char back[512] = {};
    WideCharToMultiByte(CP_ACP, 0, split[i], -1, back, sizeof back, nullptr, nullptr);
    EXPECT_STREQ(back, arguments[i]) << line;
  }
  LocalFree(split);
}

// The other processor's FoxRegTool gets the PIN on its standard input, and
// none of the host's inheritable handles: a host's own handles are not the
// helper's to use.
TEST(HelperProgram, GetsItsInputAndNoOtherInheritableHandle) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE event = CreateEventA(&inherit, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  char program[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, program, sizeof program);
  std::strcpy(std::strrchr(program, '\\') + 1, "nssenv_helper_probe.exe");
  char line[512] = {};
  ASSERT_TRUE(nssenv::AppendCommandLineArgument(line, sizeof line, program));
  ASSERT_TRUE(nssenv::AppendCommandLineArgument(line, sizeof line,
                                                std::to_string(reinterpret_cast<std::uintptr_t>(event)).c_str()));
  const unsigned char pin[] = {'1', '2', '3', '4', '5', '6'};
  unsigned exitCode = 0, systemError = 0;
  ASSERT_EQ(nssenv::RunHelperProgram(program, line, pin, sizeof pin, 20000, &exitCode, &systemError),
            nssenv::HelperOutcome::kExited)
      << "error " << systemError;
  EXPECT_EQ(exitCode, sizeof pin) << "100 and more: the host's event reached the helper";
  CloseHandle(event);
}

}  // namespace
