// Wall time of the key layer's work beside the key's own time for the same
// exchanges, against a keysimd key with typical timing:
//   keydevice_latency_bench <page script> [fixed-poll]
// Prints, for ConnectKey + DisconnectKey, GetSN from a page and one
// VerifyPin (NAME: connectkey, getsn, verifypin):
//   bench NAME_wall_ms VALUE ms     median wall time of one call
//   bench NAME_key_ms VALUE ms      the key's processing and transfer time
//   ratio NAME_latency VALUE        wall / key
// With "fixed-poll" every wait of the HID read phase is at least 100 ms,
// as a host that reads a busy key only every 100 ms would wait, and the
// names end in "_fixed_poll". LATENCY_TIMING=none (or slow) changes the
// key's timing profile: with none the wall times are the host's own cost.
// Needs KEYSIM_PORT or KEYSIM_PORT_FILE, and KeyInfoCom registered in the
// prefix.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/AllowedLabels.h"
#include "keydevice/apdu/MSP.h"
#include "keysim/device/SimulatedDeviceApi.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/CurrentKeySession.h"
#include "keydevice/session/ProcessMsp.h"
#include "keysim/card/KeyValues.h"
#include "keysim/client/KeysimClient.h"

namespace {

constexpr int kRuns = 9;
constexpr int kPageCalls = 9;
constexpr const char* kBench = "latency-bench";

double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Figures {
  std::vector<double> wallMs;
  std::vector<double> keyMs;
};

class Run {
 public:
  explicit Run(std::string suffix) : suffix_(std::move(suffix)) {}

  bool Prepare(std::uint16_t port) {
    if (!control_.Connect(port, kBench) || !control_.Reset()) return Fail("no keysimd");
    const char* timing = std::getenv("LATENCY_TIMING");
    if (!control_.AddKey("personalised", "hid", {std::string("timing=") + (timing ? timing : "typical")}, &keyId_))
      return Fail(control_.LastMessage());
    return true;
  }

  // The key's time since the last call, in milliseconds.
  double KeyMs() {
    keysim::client::KeyTimeLine time;
    if (!control_.KeyTime(keyId_, &time) || !control_.ClearKeyTime(keyId_)) return -1;
    return static_cast<double>(time.processingUs + time.transferUs) / 1000.0;
  }

  template <typename Work>
  bool Measure(const char* name, Work work) {
    Figures figures;
    work();  // warm-up: the session key is negotiated once and cached
    KeyMs();
    for (int i = 0; i < kRuns; ++i) {
      const double start = NowMs();
      if (!work()) return Fail(std::string(name) + " failed");
      figures.wallMs.push_back(NowMs() - start);
      figures.keyMs.push_back(KeyMs());
    }
    Print(name, figures);
    return true;
  }

  bool MeasurePage(const std::string& script) {
    KeyMs();
    std::string output;
    if (!RunPage(script, &output)) return Fail("page script: " + output);
    const double keyMs = KeyMs();
    std::istringstream in(output.substr(output.find("getsn ") + 6));
    Figures figures;
    double ms = 0;
    while (in >> ms) figures.wallMs.push_back(ms);
    if (figures.wallMs.size() != kPageCalls) return Fail("page script: " + output);
    figures.keyMs.assign(kPageCalls, keyMs / kPageCalls);
    Print("getsn", figures);
    return true;
  }

  const std::string& KeyId() const { return keyId_; }

 private:
  bool Fail(const std::string& message) {
    std::fprintf(stderr, "latency bench%s: %s\n", suffix_.c_str(), message.c_str());
    return false;
  }

  // Wall over key of the medians: the typical call against the key's
  // typical time.
  void Print(const char* name, const Figures& figures) {
    const double wall = Median(figures.wallMs);
    const double key = Median(figures.keyMs);
    std::printf("bench %s_wall_ms%s %.1f ms\n", name, suffix_.c_str(), wall);
    std::printf("bench %s_key_ms%s %.1f ms\n", name, suffix_.c_str(), key);
    std::printf("ratio %s_latency%s %.2f\n", name, suffix_.c_str(), key > 0 ? wall / key : 0);
    std::fflush(stdout);
  }

  static bool RunPage(const std::string& script, std::string* output) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 1 << 16)) return false;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write;
    startup.hStdError = write;
    std::string command = "cscript.exe //nologo \"" + script + "\" " + std::to_string(kPageCalls);
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(write);
    if (!started) {
      CloseHandle(read);
      return false;
    }
    // A service the script host started may keep the pipe open: wait for
    // the process, draining what is there.
    bool ended = false;
    while (!ended) {
      ended = WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0;
      DWORD available = 0;
      while (PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(read, chunk, available < sizeof chunk ? available : sizeof chunk, &got, nullptr) || got == 0)
          break;
        output->append(chunk, got);
      }
    }
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(read);
    return code == 0 && output->find("getsn ") != std::string::npos;
  }

  std::string suffix_;
  keysim::client::ControlClient control_;
  std::string keyId_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: keydevice_latency_bench <page script> [fixed-poll]\n");
    return 2;
  }
  const bool fixedPoll = argc > 2 && std::strcmp(argv[2], "fixed-poll") == 0;
  std::uint16_t port = 0;
  if (!keysim::client::PortFromEnvironment(&port)) {
    std::fprintf(stderr, "latency bench: KEYSIM_PORT or KEYSIM_PORT_FILE names no keysimd\n");
    return 2;
  }
  // Read by the simulated devices of this process and of the page's
  // script host, which inherits the environment.
  _putenv_s("KEYSIM_PORT", std::to_string(port).c_str());
  _putenv_s("KEYSIM_BENCH", kBench);
  _putenv_s("KEYSIM_SLEEP_SCALE", "1");
  _putenv_s("KEYSIM_SLEEP_FLOOR_MS", fixedPoll ? "100" : "0");

  Run run(fixedPoll ? "_fixed_poll" : "");
  if (!run.Prepare(port)) return 1;
  device::SimulatedDevice simulated;
  keydevice::MSP msp(simulated.Api());
  keydevice::InstallProcessMsp(&msp);
  SetDefaultAllowedLabels();

  bool ok = run.Measure("connectkey", [] {
    const bool connected = keydevice::ConnectKey() == 1;
    keydevice::DisconnectKey();
    return connected;
  });
  // This process keeps the secret cache with the session key, as a
  // browser's other tab would: the page finds it.
  ok = ok && run.MeasurePage(argv[1]);
  ok = ok && keydevice::ConnectKey() == 1;
  const std::string pin = keysim::values::kChangedUserPin;
  ok = ok && run.Measure("verifypin", [&pin] {
    return keydevice::VerifyPin(keydevice::CurrentKeySession(), 1, 0,
                                reinterpret_cast<const unsigned char*>(pin.data()), pin.size()) == 0;
  });
  keydevice::DisconnectKey();
  keydevice::InstallProcessMsp(nullptr);
  return ok ? 0 : 1;
}
