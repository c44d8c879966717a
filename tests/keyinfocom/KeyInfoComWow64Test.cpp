// The 32-bit server (KeyInfoCom.dll) beside the 64-bit one (KeyInfoCom64.dll)
// on a 64-bit Windows: each registers the class in its own registry view; a
// 32-bit page script (Wine's WoW64 cscript) reaches keysimd's keys through
// the 32-bit server; the key lock and the secret cache work between a
// 32-bit and a 64-bit process.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keydevice/cache/SecretCache.h"
#include "tests/keyinfocom/KeysimBench.h"
#include "tests/keyinfocom/PageScript.h"
#include "tests/keyinfocom/RegisteredServer.h"

namespace {

constexpr char kCspName[] = "Zorvane Cobaltrix CSP V5.0 For QJBANK";
constexpr char kKeyLockPrefix[] = "ASP_82404A3EFDB45A61AE30BA098AE07D_";
constexpr wchar_t kServerKey[] = L"CLSID\\{B86A2B1F-3D5F-4F43-975C-E5F9FB1C8D7B}\\InprocServer32";
constexpr char kRegsvr32Of32Bit[] = "C:\\windows\\syswow64\\regsvr32.exe";

// Runs a program to its end; its exit code, or -1 when it did not start or end.
long RunProgram(std::string command) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
    return -1;
  CloseHandle(started.hThread);
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(started.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(started.hProcess, &code);
  CloseHandle(started.hProcess);
  return static_cast<long>(code);
}

// The 32-bit server registered by the 32-bit regsvr32, for the program's
// length; the 64-bit one by RegisteredServer.
class Registered32BitServer : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(KEYINFOCOM32_DLL))
        << KEYINFOCOM32_DLL " is missing: scripts/build builds it";
    ASSERT_EQ(0, RunProgram(std::string(kRegsvr32Of32Bit) + " /s \"" + KEYINFOCOM32_DLL + "\""));
  }
  void TearDown() override {
    EXPECT_EQ(0, RunProgram(std::string(kRegsvr32Of32Bit) + " /s /u \"" + KEYINFOCOM32_DLL + "\""));
  }
};

::testing::Environment* const server64 = ::testing::AddGlobalTestEnvironment(new RegisteredServer);
::testing::Environment* const server32 = ::testing::AddGlobalTestEnvironment(new Registered32BitServer);

std::wstring ServerInView(REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return L"<none>";
  wchar_t path[MAX_PATH * 4] = {};
  DWORD size = sizeof path - sizeof path[0];
  DWORD type = 0;
  const LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(path) : L"<no value>";
}

std::wstring FileNameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

TEST(KeyInfoComWow64, EachServerIsRegisteredInItsOwnView) {
  EXPECT_EQ(L"KeyInfoCom.dll", FileNameOf(ServerInView(KEY_WOW64_32KEY)));
  EXPECT_EQ(L"KeyInfoCom64.dll", FileNameOf(ServerInView(KEY_WOW64_64KEY)));
}

TEST(KeyInfoComWow64, PageIn32BitScriptHostReadsTheKey) {
  KeysimBench bench;
  ASSERT_TRUE(bench.Open("kic-wow64-page")) << "KEYSIM_PORT_FILE names no running keysimd";
  EXPECT_EQ(std::string(kCspName) + "\n5\n", PageScript::Run(kScriptHost32));
  ASSERT_FALSE(bench.Add("personalised", "hid", {"serial=QJ2024WOW001"}).empty()) << bench.LastMessage();
  EXPECT_EQ(std::string(kCspName) + "\nQJ2024WOW001\n", PageScript::Run(kScriptHost32));
  ASSERT_FALSE(bench.Add("personalised", "disk", {"serial=QJ2024WOW002"}).empty()) << bench.LastMessage();
  EXPECT_EQ(std::string(kCspName) + "\n4\n", PageScript::Run(kScriptHost32));
}

// This 64-bit process holds the key lock; the 32-bit GetSN waits for it
// without a word to the key, and answers once it is free.
TEST(KeyInfoComWow64, GetSnFrom32BitServerWaitsForA64BitLockHolder) {
  KeysimBench bench;
  ASSERT_TRUE(bench.Open("kic-wow64-lock")) << "KEYSIM_PORT_FILE names no running keysimd";
  ASSERT_FALSE(bench.Add("personalised", "hid", {"serial=QJ2024WOW003"}).empty()) << bench.LastMessage();
  const auto keys = bench.Keys();
  ASSERT_EQ(1u, keys.size());
  const std::string lockName = kKeyLockPrefix + keys[0].path.substr(4);
  HANDLE lock = CreateMutexA(nullptr, FALSE, lockName.c_str());
  ASSERT_NE(nullptr, lock);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(lock, 10000));
  ASSERT_TRUE(bench.ClearTrace());

  PageScript page(kScriptHost32);
  ASSERT_TRUE(page.Start());
  // Long enough for a 32-bit start-up and a GetSN that ignored the lock.
  Sleep(6000);
  EXPECT_TRUE(page.Running()) << "GetSN answered while a 64-bit process held the key lock";
  EXPECT_TRUE(bench.Trace().empty()) << "the 32-bit server talked to the key while the lock was held";
  ReleaseMutex(lock);
  CloseHandle(lock);
  std::string output;
  EXPECT_TRUE(page.Finish(120000, &output));
  EXPECT_EQ(std::string(kCspName) + "\nQJ2024WOW003\n", output);
  EXPECT_FALSE(bench.Trace().empty());
}

bool SentKeyExchange(const std::vector<keysim::client::TraceLine>& trace) {
  for (const auto& line : trace)
    if (line.command.rfind("80F40100", 0) == 0) return true;
  return false;
}

bool ProbeConfirmedCachedKey(const std::vector<keysim::client::TraceLine>& trace) {
  for (const auto& line : trace)
    if (line.wrapped && line.command == "00840000" && line.response == "6E00") return true;
  return false;
}

// The session key one server negotiates is found and used by the other:
// this process keeps the key's cache section alive between the two pages
// (as a browser holding the key would), in both orders.
TEST(KeyInfoComWow64, SessionKeyIsSharedBetween32And64BitServers) {
  KeysimBench bench;
  ASSERT_TRUE(bench.Open("kic-wow64-cache")) << "KEYSIM_PORT_FILE names no running keysimd";
  ASSERT_FALSE(bench.Add("personalised", "hid", {"serial=QJ2024WOW004"}).empty()) << bench.LastMessage();
  const std::string path = bench.Keys().at(0).path;
  unsigned char holder[] = {'h', 'o', 'l', 'd'};
  ASSERT_EQ(1, keydevice::CacheWrite(path.c_str(), holder, sizeof holder, 7));

  struct Order {
    const char* first;
    const char* second;
  };
  for (const Order& order : {Order{kScriptHost, kScriptHost32}, Order{kScriptHost32, kScriptHost}}) {
    SCOPED_TRACE(std::string(order.first) + " then " + order.second);
    ASSERT_EQ(1, keydevice::CacheClear(path.c_str(), 0));
    ASSERT_TRUE(bench.ClearTrace());
    EXPECT_EQ(std::string(kCspName) + "\nQJ2024WOW004\n", PageScript::Run(order.first));
    EXPECT_TRUE(SentKeyExchange(bench.Trace())) << "the first page negotiated no session key";
    std::size_t present = 0;
    EXPECT_EQ(1, keydevice::CacheRead(path.c_str(), nullptr, &present, 0));
    ASSERT_TRUE(bench.ClearTrace());
    EXPECT_EQ(std::string(kCspName) + "\nQJ2024WOW004\n", PageScript::Run(order.second));
    const auto second = bench.Trace();
    EXPECT_FALSE(SentKeyExchange(second)) << "the second page negotiated a key of its own";
    EXPECT_TRUE(ProbeConfirmedCachedKey(second)) << "the second page did not confirm the cached key";
  }
  keydevice::CacheClear(path.c_str(), 0);
}

}  // namespace
