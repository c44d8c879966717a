// The host program of the main job: loads SignBridge.dll as a bank page's
// host does and makes one call per run, so that scripts/demo can hand the
// request to the bank tool in between.
//   SignBridgeDemo request KEYTYPE HASH CERTTYPE OUT.txt   GetParam 5
//   SignBridgeDemo install KEYTYPE CERTTYPE IN.txt          WriteParam 1
//   SignBridgeDemo info KEYTYPE CERTTYPE                    GetParam 4, 6, 7, 9
//   SignBridgeDemo sign KEYTYPE HASH CERTTYPE FILE OUT.txt  CryptSign
//   SignBridgeDemo check INDEX...                           DriverInfo
//   SignBridgeDemo repair CODE...                           Repair
// Exit 0 when SignBridge answers 0, else 1; "check" prints each index's
// answer ("INDEX CODE TEXT"), "repair" each code's ("CODE RESULT"), and
// both exit 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using GetParamFn = unsigned (*)(int, int, int, int, char*, int*);
using WriteParamFn = unsigned (*)(int, int, int, const char*, int);
using CryptSignFn = unsigned (*)(int, int, int, const unsigned char*, unsigned, char**, unsigned*);
using FreeMemoryFn = unsigned (*)(void*);
using DriverInfoFn = unsigned (*)(int, char*, int*);
using RepairFn = unsigned (*)(int);

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool ReadFile(const char* path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

bool WriteFile(const char* path, const char* bytes, std::size_t length) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes, static_cast<std::streamsize>(length));
  return static_cast<bool>(out);
}

int Report(const char* call, unsigned result) {
  std::printf("  %-44s -> %u%s\n", call, result, result ? "  FAILED" : "");
  return result ? 1 : 0;
}

int Request(HMODULE module, int keyType, int hash, int certType, const char* out) {
  std::vector<char> text(16384);
  int length = static_cast<int>(text.size());
  const unsigned result = Export<GetParamFn>(module, "GetParam")(5, keyType, hash, certType, text.data(), &length);
  char call[64];
  std::snprintf(call, sizeof call, "GetParam(5, %d, %d, %d): request", keyType, hash, certType);
  if (Report(call, result)) return 1;
  std::printf("  %d characters of encrypted request, Base64\n", length);
  return WriteFile(out, text.data(), static_cast<std::size_t>(length)) ? 0 : 1;
}

int Install(HMODULE module, int keyType, int certType, const char* in) {
  std::string text;
  if (!ReadFile(in, &text)) return std::printf("  cannot read %s\n", in), 1;
  char call[64];
  std::snprintf(call, sizeof call, "WriteParam(1, %d, %d): certificate", keyType, certType);
  return Report(call, Export<WriteParamFn>(module, "WriteParam")(1, keyType, certType, text.c_str(),
                                                                   static_cast<int>(text.size())));
}

int Info(HMODULE module, int keyType, int certType) {
  const struct {
    int index;
    const char* what;
  } fields[] = {{4, "subject CN"}, {6, "valid until"}, {7, "valid from"}, {9, "serial number"}};
  int failed = 0;
  for (const auto& field : fields) {
    char text[256] = "";
    int length = sizeof text;
    const unsigned result = Export<GetParamFn>(module, "GetParam")(field.index, keyType, 0, certType, text, &length);
    std::printf("  GetParam(%d) %-14s -> %u  \"%s\"\n", field.index, field.what, result, result ? "" : text);
    failed |= result != 0;
  }
  return failed;
}

int Sign(HMODULE module, int keyType, int hash, int certType, const char* file, const char* out) {
  std::string data;
  if (!ReadFile(file, &data)) return std::printf("  cannot read %s\n", file), 1;
  char* signature = nullptr;
  unsigned length = 0;
  const unsigned result = Export<CryptSignFn>(module, "CryptSign")(
      keyType, hash, certType, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned>(data.size()),
      &signature, &length);
  char call[64];
  std::snprintf(call, sizeof call, "CryptSign(%d, %d, %d, %u bytes)", keyType, hash, certType,
                static_cast<unsigned>(data.size()));
  if (Report(call, result)) return 1;
  std::printf("  %u characters of detached PKCS#7, Base64\n", length);
  const bool written = WriteFile(out, signature, length);
  Export<FreeMemoryFn>(module, "FreeMemory")(signature);
  return written ? 0 : 1;
}

int Check(HMODULE module, int count, char** indexes) {
  for (int i = 0; i < count; ++i) {
    char text[256] = "";
    int length = sizeof text - 1;
    const int index = std::atoi(indexes[i]);
    const unsigned result = Export<DriverInfoFn>(module, "DriverInfo")(index, text, &length);
    // Index 5 writes the serial number without a terminator.
    if (result == 0 && length >= 0 && length < static_cast<int>(sizeof text)) text[length] = '\0';
    std::printf("%d %u %s\n", index, result, result ? "" : text);
  }
  return 0;
}

int RepairCodes(HMODULE module, int count, char** codes) {
  for (int i = 0; i < count; ++i) {
    const int code = std::atoi(codes[i]);
    std::printf("%d %u\n", code, Export<RepairFn>(module, "Repair")(code));
  }
  return 0;
}

int Usage() {
  std::printf("usage: SignBridgeDemo request KEYTYPE HASH CERTTYPE OUT | install KEYTYPE CERTTYPE IN |\n"
              "                      info KEYTYPE CERTTYPE | sign KEYTYPE HASH CERTTYPE FILE OUT |\n"
              "                      check INDEX... | repair CODE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  auto n = [&](int i) { return std::atoi(argv[i]); };
  HMODULE module = LoadLibraryA("SignBridge.dll");
  if (!module) {
    std::printf("SignBridge.dll could not be loaded (error %lu)\n", GetLastError());
    return 1;
  }
  int status = 2;
  if (command == "request" && argc == 6) status = Request(module, n(2), n(3), n(4), argv[5]);
  else if (command == "install" && argc == 5) status = Install(module, n(2), n(3), argv[4]);
  else if (command == "info" && argc == 4) status = Info(module, n(2), n(3));
  else if (command == "sign" && argc == 7) status = Sign(module, n(2), n(3), n(4), argv[5], argv[6]);
  else if (command == "check" && argc > 2) status = Check(module, argc - 2, argv + 2);
  else if (command == "repair" && argc > 2) status = RepairCodes(module, argc - 2, argv + 2);
  else Usage();
  FreeLibrary(module);
  return status;
}
