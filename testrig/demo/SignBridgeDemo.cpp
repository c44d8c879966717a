// Loads SignBridge.dll as a bank's host program does and shows, export by
// export, what it answers.
#include <windows.h>

#include <cstdio>

namespace {

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void Show(const char* call, unsigned result) { std::printf("  %-52s -> %u\n", call, result); }

}  // namespace

int main() {
  HMODULE module = LoadLibraryA("SignBridge.dll");
  if (!module) {
    std::printf("SignBridge.dll could not be loaded (error %lu)\n", GetLastError());
    return 1;
  }
  auto cryptSign = Export<unsigned (*)(int, int, int, const unsigned char*, unsigned, char**,
                                       unsigned*)>(module, "CryptSign");
  auto performanceCryptSign =
      Export<unsigned (*)(const char*, int, int, int, const unsigned char*, unsigned, char**,
                          unsigned*)>(module, "PerformanceCryptSign");
  auto getParam = Export<unsigned (*)(int, int, int, int, char*, int*)>(module, "GetParam");
  auto writeParam = Export<unsigned (*)(int, int, int, const char*, int)>(module, "WriteParam");
  auto manage = Export<unsigned (*)(int, int, int)>(module, "Manage");
  auto driverInfo = Export<unsigned (*)(int, char*, int*)>(module, "DriverInfo");
  auto repair = Export<unsigned (*)(int)>(module, "Repair");
  auto initUsbKey = Export<unsigned (*)(const char*)>(module, "InitUsbKey");
  auto freeMemory = Export<unsigned (*)(void*)>(module, "FreeMemory");
  if (!cryptSign || !performanceCryptSign || !getParam || !writeParam || !manage ||
      !driverInfo || !repair || !initUsbKey || !freeMemory) {
    std::printf("SignBridge.dll lacks one of its nine exports\n");
    return 1;
  }

  const unsigned char data[] = "data to sign";
  char* signature = nullptr;
  unsigned length = 0;
  char out[256] = "";
  int outLen = sizeof out;

  std::printf("SignBridge.dll loaded; each export's answer:\n");
  Show("CryptSign(RSA-1024, SHA-256, RSA cert, 12 bytes)",
       cryptSign(0, 261, 3, data, 12, &signature, &length));
  Show("CryptSign(SM2, SHA-1: type mismatch)", cryptSign(2, 257, 1, data, 12, &signature, &length));
  Show("PerformanceCryptSign(5-digit PIN: invalid)",
       performanceCryptSign("12345", 0, 261, 3, data, 12, &signature, &length));
  Show("GetParam(index 1, RSA cert)", getParam(1, 0, 0, 3, out, &outLen));
  Show("GetParam(index 10: unknown)", getParam(10, 0, 0, 3, out, &outLen));
  Show("WriteParam(index 1, RSA cert)", writeParam(1, 0, 3, "MIIB", 4));
  Show("Manage(index 0)", manage(0, 0, 0));
  Show("DriverInfo(index 1: key connected?)", driverInfo(1, out, &outLen));
  Show("Repair(1081: CA certificates)", repair(1081));
  Show("InitUsbKey(\"\": invalid)", initUsbKey(""));
  Show("FreeMemory(null)", freeMemory(nullptr));
  if (signature) freeMemory(signature);
  FreeLibrary(module);
  return 0;
}
