// One of the soak's processes: loads SignBridge.dll as a page's host does
// and calls it round after round on the shared key until OUTDIR\stop
// appears, so that scripts/soak can run several at once and kill them at
// random moments.
//   SoakWorker OUTDIR TAG
// Each call is a line of OUTDIR\TAG.log, flushed at once so that a killed
// worker leaves every finished call on record:
//   op START_US END_US NAME RESULT      (system time in microseconds)
//   handles CALLS COUNT                 (the process's handle count)
// Every 25th signature of each kind is kept, with its document, as
// OUTDIR\TAG-N.KIND.p7s.txt and OUTDIR\TAG-N.doc, for OpenSSL to verify.
#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using CryptSignFn = unsigned (*)(int, int, int, const unsigned char*, unsigned, char**, unsigned*);
using GetParamFn = unsigned (*)(int, int, int, int, char*, int*);
using DriverInfoFn = unsigned (*)(int, char*, int*);
using FreeMemoryFn = unsigned (*)(void*);

constexpr int kKeepEvery = 25;
constexpr int kHandlesEveryRounds = 5;
constexpr std::uintptr_t kHandleValueBound = 16384;

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

unsigned long long NowUs() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return ((static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10;
}

bool WriteWhole(const std::string& path, const char* bytes, std::size_t length) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes, 1, length, file) == length;
  return std::fclose(file) == 0 && written;
}

class Worker {
 public:
  Worker(HMODULE module, std::string outDir, std::string tag, FILE* log)
      : module_(module), outDir_(std::move(outDir)), tag_(std::move(tag)), log_(log) {}

  bool Stopped() const { return GetFileAttributesA((outDir_ + "\\stop").c_str()) != INVALID_FILE_ATTRIBUTES; }

  void Round() {
    Sign("sign_rsa", 1, 261, 3, "rsa");
    Query();
    Sign("sign_sm2", 2, 259, 1, "sm2");
    KeySerial();
    if (++rounds_ % kHandlesEveryRounds == 1) {
      std::fprintf(log_, "handles %d %lu\n", calls_, HandleCount());
      std::fflush(log_);
    }
  }

 private:
  // Open handles, found by asking for each handle value's flags: Wine's
  // GetProcessHandleCount answers 0. Handle values are multiples of 4 and
  // reused lowest first, so a process with a few hundred stays far below
  // the bound.
  static unsigned long HandleCount() {
    unsigned long count = 0;
    for (std::uintptr_t value = 4; value < kHandleValueBound; value += 4) {
      DWORD flags = 0;
      if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
  }

  void Record(unsigned long long start, const char* name, unsigned result) {
    std::fprintf(log_, "op %llu %llu %s %u\n", start, NowUs(), name, result);
    std::fflush(log_);
    ++calls_;
  }

  void Sign(const char* name, int keyType, int hash, int certType, const char* kind) {
    char document[96];
    const int length = std::snprintf(document, sizeof document, "Soak order %s-%d: pay %d.00 CNY.\n", tag_.c_str(),
                                     calls_, calls_ % 997);
    char* signature = nullptr;
    unsigned signatureLength = 0;
    const unsigned long long start = NowUs();
    const unsigned result = Export<CryptSignFn>(module_, "CryptSign")(
        keyType, hash, certType, reinterpret_cast<const unsigned char*>(document), static_cast<unsigned>(length),
        &signature, &signatureLength);
    Record(start, name, result);
    if (result != 0) return;
    if (++signatures_ % kKeepEvery == 0) {
      const std::string base = outDir_ + "\\" + tag_ + "-" + std::to_string(calls_);
      WriteWhole(base + ".doc", document, static_cast<std::size_t>(length));
      WriteWhole(base + "." + kind + ".p7s.txt", signature, signatureLength);
    }
    Export<FreeMemoryFn>(module_, "FreeMemory")(signature);
  }

  void Query() {
    char text[256];
    int length = sizeof text;
    const unsigned long long start = NowUs();
    Record(start, "cert_serial", Export<GetParamFn>(module_, "GetParam")(9, 1, 0, 3, text, &length));
  }

  void KeySerial() {
    char text[64];
    int length = sizeof text;
    const unsigned long long start = NowUs();
    Record(start, "key_serial", Export<DriverInfoFn>(module_, "DriverInfo")(4, text, &length));
  }

  HMODULE module_;
  std::string outDir_, tag_;
  FILE* log_;
  int calls_ = 0;
  int rounds_ = 0;
  int signatures_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: SoakWorker OUTDIR TAG\n");
    return 2;
  }
  const std::string outDir = argv[1], tag = argv[2];
  FILE* log = std::fopen((outDir + "\\" + tag + ".log").c_str(), "a");
  if (!log) return 1;
  // CryptoAPI loads the CSP at a process's first context and unloads it at
  // the last; the stand-in CSP's static runtime loses two handles at each
  // unload, which would hide what SignBridge's own calls leave behind. One
  // context held for the worker's life keeps the CSP loaded.
  HCRYPTPROV cspHeld = 0;
  CryptAcquireContextA(&cspHeld, nullptr, "Zorvane Cobaltrix CSP V5.0 For QJBANK", PROV_RSA_FULL,
                       CRYPT_VERIFYCONTEXT);
  HMODULE module = LoadLibraryA("SignBridge.dll");
  if (!module) {
    std::fprintf(log, "load failed %lu\n", GetLastError());
    return 1;
  }
  Worker worker(module, outDir, tag, log);
  while (!worker.Stopped()) worker.Round();
  FreeLibrary(module);
  if (cspHeld) CryptReleaseContext(cspHeld, 0);
  std::fprintf(log, "stopped\n");
  std::fclose(log);
  return 0;
}
