// Speed of signing, certificate queries, the environment check (the
// Firefox indexes apart) and enrolment through
// SignBridge.dll under Wine, against keysimd's key with no simulated latency
// and the stand-in CSP. Prints "bench NAME VALUE ms", each the median of
// several calls.
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "keysim/client/KeysimClient.h"
#include "keysim/client/WireFormat.h"

namespace {

constexpr int kRounds = 15;
constexpr int kEnrolRounds = 7;  // each makes a key pair

using CryptSignFn = unsigned (*)(int, int, int, const unsigned char*, unsigned, char**, unsigned*);
using GetParamFn = unsigned (*)(int, int, int, int, char*, int*);
using FreeMemoryFn = unsigned (*)(void*);
using WriteParamFn = unsigned (*)(int, int, int, const char*, int);
using DriverInfoFn = unsigned (*)(int, char*, int*);
using RepairFn = unsigned (*)(int);

// The verify dialog's PIN field, and the user PIN of keysimd's
// "personalised" key.
constexpr int kVerifyPinField = 3007;
constexpr char kUserPin[] = "a1b2c3";

double NowMs() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The median of kRounds calls after one warm-up; negative when a call fails.
double MedianMs(const std::function<bool()>& call) {
  if (!call()) return -1;
  std::vector<double> samples;
  for (int i = 0; i < kRounds; ++i) {
    const double start = NowMs();
    if (!call()) return -1;
    samples.push_back(NowMs() - start);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// The container's certificate as the bank would send it: Base64 of the DER.
std::string CertificateText(keysim::client::ControlClient& control, const std::string& key, const std::string& name) {
  std::string hex;
  std::vector<unsigned char> der;
  if (!control.Command("CSP GETCERT " + key + " " + name + " sig", &hex) || !keysim::wire::Unhex(hex, &der) ||
      der.empty())
    return "";
  DWORD size = 0;
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  CryptBinaryToStringA(der.data(), static_cast<DWORD>(der.size()), flags, nullptr, &size);
  std::string text(size, '\0');
  if (!CryptBinaryToStringA(der.data(), static_cast<DWORD>(der.size()), flags, text.data(), &size)) return "";
  text.resize(size);
  return text;
}

// One enrolment, GetParam 5 then WriteParam of a certificate of that kind,
// timed on a key without containers; the new container is removed
// between rounds, untimed, so that every installation finds it free.
double EnrolMedianMs(keysim::client::ControlClient& control, const std::string& key, GetParamFn getParam,
                     WriteParamFn writeParam, int keyType, int hash, int certType, const std::string& certificate) {
  std::vector<double> samples;
  std::vector<char> request(16384);
  for (int i = 0; i <= kEnrolRounds; ++i) {
    int length = static_cast<int>(request.size());
    const double start = NowMs();
    if (getParam(5, keyType, hash, certType, request.data(), &length) != 0 ||
        writeParam(1, keyType, certType, certificate.c_str(), static_cast<int>(certificate.size())) != 0)
      return -1;
    if (i > 0) samples.push_back(NowMs() - start);  // the first is the warm-up
    std::string reply;
    std::vector<std::string> names;
    if (!control.Command("CSP LIST " + key, &reply, &names)) return -1;
    for (const std::string& name : names)
      if (!control.Command("CSP REMOVE " + key + " " + name, &reply)) return -1;
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// A 64-bit Firefox whose default profile NSS creates on first opening, with
// NSS's root-certificate module standing for the key's module.
bool PrepareFirefox(RepairFn repair) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Mozilla\\Mozilla Firefox", 0, nullptr, 0,
                      KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const char version[] = "115.0 (x64 en-US)";
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
  RegCloseKey(key);
  char appData[MAX_PATH] = {};
  GetEnvironmentVariableA("APPDATA", appData, sizeof appData);
  std::string folder = std::string(appData) + "\\Mozilla";
  for (const char* part : {"", "\\Firefox", "\\Profiles", "\\bench.default"}) {
    folder += part;
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  const std::string ini = std::string(appData) + "\\Mozilla\\Firefox\\profiles.ini";
  FILE* file = std::fopen(ini.c_str(), "wb");
  if (file == nullptr) return false;
  std::fputs("[Profile0]\r\nName=bench\r\nIsRelative=1\r\nPath=Profiles/bench.default\r\nDefault=1\r\n", file);
  std::fclose(file);
  return CopyFileA("Plugins\\nssckbi.dll", "C:\\windows\\system32\\ZUVEDAv.dll", FALSE) && repair(1104) == 1;
}

BOOL CALLBACK FindVerifyDialog(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId() && IsWindowVisible(window) && GetDlgItem(window, kVerifyPinField)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// Answers the first verify dialog with the PIN, as the user would.
DWORD WINAPI AnswerVerifyDialog(void*) {
  for (int i = 0; i < 400; ++i) {
    HWND dialog = nullptr;
    EnumWindows(FindVerifyDialog, reinterpret_cast<LPARAM>(&dialog));
    if (dialog != nullptr) {
      for (const char* c = kUserPin; *c; ++c)
        SendMessageA(GetDlgItem(dialog, kVerifyPinField), WM_CHAR, static_cast<unsigned char>(*c), 1);
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      return 0;
    }
    Sleep(50);
  }
  return 1;
}

// Indexes 10, 11 and 12 in one round, 12 with the PIN already asked: the
// first index-12 call shows the verify dialog, answered by a thread.
double DriverInfoFirefoxMs(DriverInfoFn driverInfo, RepairFn repair) {
  if (!PrepareFirefox(repair)) return -1;
  HANDLE answer = CreateThread(nullptr, 0, AnswerVerifyDialog, nullptr, 0, nullptr);
  const unsigned first = driverInfo(12, nullptr, nullptr);
  WaitForSingleObject(answer, INFINITE);
  CloseHandle(answer);
  if (first == 3012) return -1;  // the dialog was not answered: no PIN to cache
  return MedianMs([&] {
    for (int index : {10, 11, 12}) driverInfo(index, nullptr, nullptr);
    return true;
  });
}

}  // namespace

int main() {
  _putenv("KEYSIM_BENCH=signbridge_bench");
  _putenv("KEYSIM_SLEEP_SCALE=0");
  std::uint16_t port = 0;
  keysim::client::ControlClient control;
  std::string key, reply;
  if (!keysim::client::PortFromEnvironment(&port) || !control.Connect(port, "signbridge_bench") || !control.Reset() ||
      !control.AddKey("personalised", "hid", {}, &key) ||
      !control.Command("CSP ADD " + key + " rsa sig rsa 2048 subject=CN=Bench", &reply) ||
      !control.Command("CSP ADD " + key + " sm2 sig sm2 256 subject=CN=Bench", &reply)) {
    std::fprintf(stderr, "SignBridgeBench: keysimd refused the set-up: %s\n", control.LastMessage().c_str());
    return 1;
  }
  HMODULE library = LoadLibraryA("SignBridge.dll");
  auto cryptSign = reinterpret_cast<CryptSignFn>(GetProcAddress(library, "CryptSign"));
  auto getParam = reinterpret_cast<GetParamFn>(GetProcAddress(library, "GetParam"));
  auto freeMemory = reinterpret_cast<FreeMemoryFn>(GetProcAddress(library, "FreeMemory"));
  auto writeParam = reinterpret_cast<WriteParamFn>(GetProcAddress(library, "WriteParam"));
  auto driverInfo = reinterpret_cast<DriverInfoFn>(GetProcAddress(library, "DriverInfo"));
  auto repair = reinterpret_cast<RepairFn>(GetProcAddress(library, "Repair"));
  if (!cryptSign || !getParam || !freeMemory || !writeParam || !driverInfo || !repair) {
    std::fprintf(stderr, "SignBridgeBench: SignBridge.dll not loaded\n");
    return 1;
  }
  const std::vector<unsigned char> data(1024, 0x5A);
  auto sign = [&](int keyType, int hash) {
    return [&, keyType, hash] {
      char* text = nullptr;
      unsigned length = 0;
      if (cryptSign(keyType, hash, 3, data.data(), static_cast<unsigned>(data.size()), &text, &length) != 0) return false;
      freeMemory(text);
      return true;
    };
  };
  const double rsa = MedianMs(sign(1, 261));
  const double sm2 = MedianMs(sign(2, 259));
  const double cn = MedianMs([&] {
    char out[256];
    int length = sizeof out;
    return getParam(4, 1, 0, 3, out, &length) == 0;
  });
  // The assistant's whole check, the Firefox indexes aside; the answers
  // are the PC's business, the time is the bench's.
  const double driverAll = MedianMs([&] {
    for (int index : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13}) {
      char out[256];
      int length = sizeof out;
      driverInfo(index, out, &length);
    }
    return true;
  });
  const double driverFirefox = DriverInfoFirefoxMs(driverInfo, repair);
  // Enrolment installs into the first free container of its kind: it
  // reuses the signing containers' certificates on a key emptied of them.
  const std::string rsaCertificate = CertificateText(control, key, "rsa");
  const std::string sm2Certificate = CertificateText(control, key, "sm2");
  double enrolRsa = -1, enrolSm2 = -1;
  if (!rsaCertificate.empty() && !sm2Certificate.empty() && control.Command("CSP REMOVE " + key + " rsa", &reply) &&
      control.Command("CSP REMOVE " + key + " sm2", &reply)) {
    enrolRsa = EnrolMedianMs(control, key, getParam, writeParam, 1, 261, 3, rsaCertificate);
    enrolSm2 = EnrolMedianMs(control, key, getParam, writeParam, 2, 259, 1, sm2Certificate);
  }
  int failed = 0;
  for (const auto& [name, value] : {std::pair<const char*, double>{"cryptsign_rsa2048_ms", rsa},
                                    {"cryptsign_sm2_ms", sm2},
                                    {"getparam_cn_ms", cn},
                                    {"driverinfo_all_ms", driverAll},
                                    {"driverinfo_firefox_ms", driverFirefox},
                                    {"enrol_rsa2048_ms", enrolRsa},
                                    {"enrol_sm2_ms", enrolSm2}}) {
    if (value < 0) {
      std::fprintf(stderr, "SignBridgeBench: %s failed\n", name);
      ++failed;
    } else {
      std::printf("bench %s %.3f ms\n", name, value);
    }
  }
  return failed ? 1 : 0;
}
