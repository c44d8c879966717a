// What one call of each export writes to the export log, line by line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SignBridgeLibrary.h"
#include "UmLog.h"

namespace {

// Banners have 39 hyphens on each side. Manage's opening banner has only 38 on the left.
const std::string H39(39, '-');
const std::string H38(38, '-');
// For example, Start("GetParam") is 39 hyphens, then "start---GetParam", then 39 more hyphens.
std::string Start(const std::string& name) { return H39 + "start---" + name + H39; }
std::string End(const std::string& name) { return H39 + "end---" + name + H39; }

// An NSS library in the "Plugins" folder beside SignBridge.dll, which this
// program loads from its own folder.
std::string PluginsFile(const char* name) {
  char path[MAX_PATH] = {};
  // A null module handle gives the running program's path. Cutting after the last backslash keeps
  // the folder with its trailing separator.
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of('\\') + 1) + "Plugins\\" + name;
}

// A repair that opens NSS, on a PC where it finds no Firefox profile.
void RepairWithoutProfile(SignBridgeLibrary& library, int code) {
  char appData[MAX_PATH] = {};
  // A zero length means APPDATA was unset, so restoring it passes nullptr, which deletes the
  // variable again.
  const DWORD length = GetEnvironmentVariableA("APPDATA", appData, sizeof appData);
  // A folder that does not exist, so no Firefox profile can be found under it.
  SetEnvironmentVariableA("APPDATA", "C:\\no such folder");
  library.Repair(code);
  SetEnvironmentVariableA("APPDATA", length ? appData : nullptr);
}

struct LogCase {
  const char* name;
  std::function<void(SignBridgeLibrary&)> run;
  std::vector<std::string> lines;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class ExportLog : public ::testing::TestWithParam<LogCase> {
 protected:
  void SetUp() override {
    // Logging is switched on only for the duration of each case and switched off again in
    // TearDown.
    umlog::SwitchOn();
    ASSERT_TRUE(library_.Load());
    // Only the call's own lines are compared: start from an empty file.
    DeleteFileA(umlog::kFile);
  }
  void TearDown() override {
    // The library is unloaded before logging is switched off.
    library_.Unload();
    umlog::SwitchOff();
  }
  SignBridgeLibrary library_;
};

TEST_P(ExportLog, WritesExactlyTheseLines) {
  GetParam().run(library_);
  // Every line of the log is compared, in order. Any extra or missing line fails the case.
  EXPECT_EQ(GetParam().lines, umlog::Messages());
}

const unsigned char kData[] = {0x0A, 0x0B, 0xFF};

INSTANTIATE_TEST_SUITE_P(
    Calls, ExportLog,
    ::testing::Values(
        LogCase{"CryptSignSigningFails",
                [](auto& l) {
                  char* s = nullptr;
                  unsigned n = 0;
                  // The log shows the hash type in hex, so 261 appears as 105, and the plain data
                  // as uppercase hex, so kData appears as 0A0BFF.
                  l.CryptSign(0, 261, 3, kData, 3, &s, &n);
                },
                {Start("CryptSign"), "CryptSign IN iKeyType=0,iHashType=105,iCertType=3",
                 "CryptSign dwPlainSize=3,pPlain=0A0BFF", "CryptSign KSignDetach nRet=8010000c",  // no key: the CSP says so
                 End("CryptSign")}},
        LogCase{"CryptSignTypeMismatch",
                [](auto& l) {
                  char* s = nullptr;
                  unsigned n = 0;
                  // Mismatched types stop the call after the IN lines. The size 7 is still logged,
                  // null data prints as empty, and no KSignDetach line follows.
                  l.CryptSign(2, 257, 1, nullptr, 7, &s, &n);
                },
                {Start("CryptSign"), "CryptSign IN iKeyType=2,iHashType=101,iCertType=1",
                 "CryptSign dwPlainSize=7,pPlain=", End("CryptSign")}},
        LogCase{"PerformanceCryptSignBadPin",
                [](auto& l) {
                  char* s = nullptr;
                  unsigned n = 0;
                  // This export's banners use IN and OUT rather than start and end. A rejected PIN
                  // adds one line between them.
                  l.PerformanceCryptSign("12345", 0, 261, 3, kData, 3, &s, &n);
                },
                {H39 + "PerformanceCryptSign IN" + H39, "PerformanceCryptSign pin INVALID",
                 H39 + "PerformanceCryptSign OUT" + H39}},
        LogCase{"PerformanceCryptSignNoData",
                [](auto& l) {
                  char* s = nullptr;
                  unsigned n = 0;
                  l.PerformanceCryptSign("123456", 0, 261, 3, kData, 0, &s, &n);
                },
                {H39 + "PerformanceCryptSign IN" + H39, "PerformanceCryptSign ER_SIGN_DATA_INVALID",
                 H39 + "PerformanceCryptSign OUT" + H39}},
        LogCase{"PerformanceCryptSignSigningFails",
                [](auto& l) {
                  char* s = nullptr;
                  unsigned n = 0;
                  // The signing failure and the data are logged together on one line.
                  l.PerformanceCryptSign("123456", 2, 259, 2, kData, 3, &s, &n);
                },
                // The PIN itself never reaches the log.
                {H39 + "PerformanceCryptSign IN" + H39,
                 "PerformanceCryptSign KSignDetach nRet=8010000c,dwPlainSize=3,pPlain=0A0BFF",
                 H39 + "PerformanceCryptSign OUT" + H39}},
        LogCase{"GetParamUnknownIndex",
                [](auto& l) {
                  char out[16] = "";
                  int length = 16;
                  // The log writes numbers in hex: index -1 appears as ffffffff, the length 16 as
                  // 10, and the return 1112 as 458.
                  l.GetParam(-1, 1, 261, 3, out, &length);
                },
                {Start("GetParam"), "GetParam index=ffffffff,iKeyType=1,HashType=105,iCertType=3",
                 "GetParam *OutLen=10", "GetParam nRet=458,OutLen=10,OutInfo=", End("GetParam")}},
        LogCase{"GetParamWithoutOutLen",
                [](auto& l) { l.GetParam(0, 0, 0, 0, nullptr, nullptr); },
                {Start("GetParam"), "GetParam index=0,iKeyType=0,HashType=0,iCertType=0",
                 "GetParam nRet=0,OutLen=0,OutInfo=", End("GetParam")}},
        LogCase{"WriteParamDataInHex",
                [](auto& l) { l.WriteParam(3, 0, 3, "QUJD", 4); },
                {Start("WriteParam"), "WriteParam index=3,iKeyType=0,iCertType=3",
                 "WriteParam DataLen=4,DataInfo=51554A44", "WriteParam nRet=458",
                 End("WriteParam")}},
        LogCase{"ManageBannerHas38Hyphens",
                [](auto& l) { l.Manage(7, 1, 2); },
                {H38 + "start---Manage" + H39, "Manage index=7,iKeyType=1,iCertType=2",
                 "Manage nRet=458", End("Manage")}},
        LogCase{"DriverInfo",
                [](auto& l) { l.DriverInfo(14, nullptr, nullptr); },
                {Start("DriverInfo"), "Index=e", "DriverInfo nRet=458", End("DriverInfo")}},
        LogCase{"RepairWithoutRepairHasNoEndBanner",
                [](auto& l) { l.Repair(0x1234); },
                {Start("Repair"), "Repair IN iErrorCode=1234"}},
        LogCase{"RepairKnownCode",
                [](auto& l) { RepairWithoutProfile(l, 1104); },
                {Start("Repair"), "Repair IN iErrorCode=450", "szNssPath =" + PluginsFile("nss3.dll"),
                 "szNsprPath =" + PluginsFile("nspr4.dll"), "szSmime3Path =" + PluginsFile("smime3.dll"),
                 "szPlc4Path =" + PluginsFile("plc4.dll"), "NSS entry points all loaded", "InitNssEnv failed",
                 End("Repair")}},
        LogCase{"InitUsbKeyAndFreeMemoryWriteNothing",
                [](auto& l) {
                  // InitUsbKey with an empty serial or with a serial but no key, and FreeMemory on
                  // null, each add no line to the log.
                  l.InitUsbKey("");
                  l.InitUsbKey("ZK0001");
                  l.FreeMemory(nullptr);
                },
                {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
