#include "CspBench.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <cstdlib>

#include "keysim/client/WireFormat.h"

std::string TestBenchName() {
  return std::string("certsign_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

bool CspBench::Open(const std::string& name) {
  std::uint16_t port = 0;
  if (!keysim::client::PortFromEnvironment(&port) || !control_.Connect(port, name) || !control_.Reset()) return false;
  // _putenv: the CRT's copy is what the stand-in CSP and the simulated
  // device read in this process.
  return _putenv(("KEYSIM_BENCH=" + name).c_str()) == 0 && _putenv("KEYSIM_SLEEP_SCALE=0") == 0 &&
         SetEnvironmentVariableA("KEYSIM_BENCH", name.c_str()) && SetEnvironmentVariableA("KEYSIM_SLEEP_SCALE", "0");
}

std::string CspBench::AddKey(const std::string& profile, const std::vector<std::string>& options) {
  std::string id;
  return control_.AddKey(profile, "hid", options, &id) ? id : std::string();
}

std::string CspBench::Csp(const std::string& words, std::vector<std::string>* lines) {
  std::string reply;
  if (!control_.Command("CSP " + words, &reply, lines)) return "ERR " + control_.LastMessage();
  return reply;
}

std::vector<unsigned char> CspBench::Certificate(const std::string& keyId, const std::string& container,
                                                 const std::string& spec) {
  std::vector<unsigned char> der;
  keysim::wire::Unhex(Csp("GETCERT " + keyId + " " + container + " " + spec), &der);
  return der;
}

int CspBench::TriesLeft(const std::string& keyId) {
  const std::string reply = Csp("TRIES " + keyId);
  return reply.rfind("ERR", 0) == 0 ? -1 : std::atoi(reply.c_str());
}

long OpenCspHandles() {
  static HMODULE module = [] {
    char path[MAX_PATH] = {};
    DWORD size = sizeof path;
    if (RegGetValueA(HKEY_LOCAL_MACHINE,
                     "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Zorvane Cobaltrix CSP V5.0 For QJBANK",
                     "Image Path", RRF_RT_REG_SZ, nullptr, path, &size) != ERROR_SUCCESS)
      return HMODULE{};
    return LoadLibraryA(path);
  }();
  if (!module) return -1;
  auto count = reinterpret_cast<DWORD(WINAPI*)()>(GetProcAddress(module, "CspStandInOpenHandles"));
  return count ? static_cast<long>(count()) : -1;
}

std::vector<unsigned char> Base64Bytes(const char* text, unsigned length) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)) return {};
  std::vector<unsigned char> bytes(size);
  if (!CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64, bytes.data(), &size, nullptr, nullptr)) return {};
  bytes.resize(size);
  return bytes;
}
