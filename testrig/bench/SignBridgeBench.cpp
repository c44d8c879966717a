// Speed of signing and certificate queries through SignBridge.dll under
// Wine, against keysimd's key with no simulated latency and the stand-in
// CSP. Prints "bench NAME VALUE ms", each the median of several calls.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "keysim/client/KeysimClient.h"

namespace {

constexpr int kRounds = 15;

using CryptSignFn = unsigned (*)(int, int, int, const unsigned char*, unsigned, char**, unsigned*);
using GetParamFn = unsigned (*)(int, int, int, int, char*, int*);
using FreeMemoryFn = unsigned (*)(void*);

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
  if (!cryptSign || !getParam || !freeMemory) {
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
  int failed = 0;
  for (const auto& [name, value] : {std::pair<const char*, double>{"cryptsign_rsa2048_ms", rsa},
                                    {"cryptsign_sm2_ms", sm2},
                                    {"getparam_cn_ms", cn}}) {
    if (value < 0) {
      std::fprintf(stderr, "SignBridgeBench: %s failed\n", name);
      ++failed;
    } else {
      std::printf("bench %s %.3f ms\n", name, value);
    }
  }
  return failed ? 1 : 0;
}
