// Host cost of the key protocol, without the key's own time: XSendAPDU in
// plain and under secure messaging against a transport that answers at
// once, and ConnectKey replaying the answers a simulated key gave. After the
// table (on stderr) it prints on stdout:
//   bench xsendapdu_plain_us VALUE us
//   bench xsendapdu_protected_us VALUE us
//   bench connectkey_us VALUE us
//   bench session_key_cache_read_us VALUE us    (the secret-cache part of a protected exchange)
//   bench connectkey_exchanges N exchanges      (cached session key)
//   bench connectkey_first_exchanges N exchanges (new session key)
//   bench xsendapdu_allocs N allocs             (heap allocations per exchange)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/AllowedLabels.h"
#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/cache/SecretCache.h"
#include "keydevice/crypto/DesCipher.h"
#include "keydevice/session/CurrentKeySession.h"
#include "keydevice/session/ProcessMsp.h"
#include "keydevice/transport/THidTSP.h"
#include "keysim/bench/Bench.h"
#include "keysim/bench/InProcessDevice.h"
#include "bench/MedianRun.h"

// Every heap allocation of the process, C and C++ alike (operator new ends
// in malloc). Sanitizer builds bring their own malloc: no count there.
namespace {
std::atomic<long> allocations{0};
}
#if !defined(EXCHANGE_BENCH_NO_ALLOCATION_COUNT)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
}
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// Answers every command with the same bytes, at once.
class CannedTransport final : public transport::TTSP {
 public:
  CannedTransport(std::string path, Bytes answer)
      : TTSP(transport::THidTSP::kType), path_(std::move(path)), answer_(std::move(answer)) {}
  bool Init() override { return true; }
  void Uninit() override {}
  std::uint32_t EnumDevice(char* output, std::size_t capacity) override {
    if (path_.size() + 1 > capacity) return 0;
    std::memcpy(output, path_.c_str(), path_.size() + 1);
    return 1;
  }
  transport::TspDevice* OpenDevice(const char*) override { return &device_; }
  void CloseDevice(transport::TspDevice*) override {}
  std::int32_t SendCmd(transport::TspDevice*, const std::uint8_t*, std::uint32_t, std::uint8_t* response,
                       std::size_t capacity) override {
    if (answer_.size() > capacity) return -1;
    std::memcpy(response, answer_.data(), answer_.size());
    return static_cast<std::int32_t>(answer_.size());
  }

 private:
  std::string path_;
  Bytes answer_;
  transport::TspDevice device_;
};

// Forwards to a real transport and keeps every answer; or, replaying, gives
// the kept answers back in order.
class RecordingTransport final : public transport::TTSP {
 public:
  explicit RecordingTransport(transport::TTSP* inner) : TTSP(inner->tspType), inner_(inner) {}
  ~RecordingTransport() override { delete inner_; }
  bool Init() override { return inner_->Init(); }
  void Uninit() override { inner_->Uninit(); }
  std::uint32_t EnumDevice(char* output, std::size_t capacity) override {
    return inner_->EnumDevice(output, capacity);
  }
  transport::TspDevice* OpenDevice(const char* path) override {
    return replaying ? &replayDevice_ : inner_->OpenDevice(path);
  }
  void CloseDevice(transport::TspDevice* device) override {
    if (device != &replayDevice_) inner_->CloseDevice(device);
  }
  std::int32_t SendCmd(transport::TspDevice* device, const std::uint8_t* command, std::uint32_t length,
                       std::uint8_t* response, std::size_t capacity) override {
    if (replaying) {
      if (next >= answers.size()) return -1;
      const Bytes& answer = answers[next++];
      std::memcpy(response, answer.data(), answer.size());
      return static_cast<std::int32_t>(answer.size());
    }
    const std::int32_t received = inner_->SendCmd(device, command, length, response, capacity);
    answers.emplace_back(response, response + (received > 0 ? received : 0));
    return received;
  }

  bool replaying = false;
  std::size_t next = 0;
  std::vector<Bytes> answers;

 private:
  transport::TTSP* inner_;
  transport::TspDevice replayDevice_;
};

const std::string kSessionKey = "00112233445566778899AABBCCDDEEFF";

std::string DevicePath(const char* tag) {
  return "\\\\?\\hid#vid_14d6&pid_3002#bench-" + std::to_string(getpid()) + "-" + tag;
}

// The key's wrapped answer to a GET CHALLENGE: 8 bytes and 9000.
Bytes WrappedAnswer() {
  char cipher[64];
  int length = sizeof cipher;
  keydevice::DesCipher("000A0102030405060708" "9000", kSessionKey.c_str(), 1, cipher, &length);
  Bytes wire{0x01};
  for (int i = 0; i + 1 < length; i += 2)
    wire.push_back(static_cast<std::uint8_t>(std::stoul(std::string(cipher + i, 2), nullptr, 16)));
  return wire;
}

struct ExchangeRig {
  ExchangeRig(const char* tag, Bytes answer, bool protect) : path(DevicePath(tag)) {
    transport::TTSP* transports[] = {new CannedTransport(path, std::move(answer))};
    msp = new keydevice::MSP(transports, 1);
    key = msp->OpenKey((path + "02").c_str());
    if (protect) {
      std::string text = kSessionKey;
      keydevice::CacheWrite(path.c_str(), reinterpret_cast<unsigned char*>(text.data()), text.size(), 0);
      key->smState = keydevice::SM_ACTIVE;
    } else {
      key->smState = keydevice::SM_PLAIN;
    }
  }
  ~ExchangeRig() {
    keydevice::CacheClear(path.c_str(), 0);
    keydevice::MSP::CloseKey(key);
    delete msp;
  }
  // One exchange; false when it did not give the 8 data bytes.
  bool Exchange() {
    char reply[keydevice::kReplyTextCapacity];
    std::uint32_t sw = 0;
    return keydevice::MSP::XSendAPDU(key, "0084000008", reply, &sw) == 8 && sw == 0x9000;
  }
  std::string path;
  keydevice::MSP* msp = nullptr;
  keydevice::KeyHandle* key = nullptr;
};

Bytes PlainAnswer() { return {1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00}; }

void XSendApduPlain(benchmark::State& state) {
  ExchangeRig rig("plain", PlainAnswer(), false);
  for (auto _ : state)
    if (!rig.Exchange()) return state.SkipWithError("plain exchange");
}

void XSendApduProtected(benchmark::State& state) {
  ExchangeRig rig("protected", WrappedAnswer(), true);
  for (auto _ : state)
    if (!rig.Exchange()) return state.SkipWithError("protected exchange");
}

// The part of a protected exchange spent in the secret cache: one read of
// slot 0.
void SessionKeyCacheRead(benchmark::State& state) {
  ExchangeRig rig("cache-read", WrappedAnswer(), true);
  unsigned char key[32];
  for (auto _ : state) {
    std::size_t count = sizeof key;
    if (keydevice::CacheRead(rig.path.c_str(), key, &count, 0) != 1)
      return state.SkipWithError("CacheRead");
  }
}

// The two triple-DES passes of a protected exchange (table only).
void SecureMessagingCipher(benchmark::State& state) {
  char out[64];
  for (auto _ : state) {
    int length = sizeof out;
    keydevice::DesCipher("00050084000008", kSessionKey.c_str(), 1, out, &length);
    length = sizeof out;
    keydevice::DesCipher("F1E2D3C4B5A69788F1E2D3C4B5A69788", kSessionKey.c_str(), 0, out, &length);
    benchmark::DoNotOptimize(out);
  }
}

// A simulated key's answers to ConnectKey, recorded once the session key is
// cached, then replayed: what remains is the host's own work.
struct ConnectRig {
  ConnectRig() : bench("exchange-bench-" + std::to_string(getpid())), device(bench) {
    bench.AddKey(keysim::Profile::Personalised, keysim::TransportKind::HidFeature);
    recorder = new RecordingTransport(new transport::THidTSP(device.Api()));
    transport::TTSP* transports[] = {recorder};
    msp = new keydevice::MSP(transports, 1);
    keydevice::InstallProcessMsp(msp);
    SetDefaultAllowedLabels();
    firstExchanges = Connect();
    recorder->answers.clear();
    cachedExchanges = Connect();
    recorder->replaying = true;
  }
  ~ConnectRig() {
    for (const keysim::KeySummary& key : bench.Keys()) keydevice::CacheClear(key.path.c_str(), 0);
    keydevice::InstallProcessMsp(nullptr);
    delete msp;
  }
  std::size_t Connect() {
    const std::size_t before = recorder->answers.size();
    connected = keydevice::ConnectKey();
    keydevice::DisconnectKey();
    return recorder->answers.size() - before;
  }
  keysim::Bench bench;
  keysim::InProcessDevice device;
  RecordingTransport* recorder = nullptr;
  keydevice::MSP* msp = nullptr;
  std::size_t firstExchanges = 0;
  std::size_t cachedExchanges = 0;
  std::uint32_t connected = 0;
};

ConnectRig* connectRig = nullptr;

void ConnectKeyReplayed(benchmark::State& state) {
  for (auto _ : state) {
    connectRig->recorder->next = 0;
    if (keydevice::ConnectKey() != 1) return state.SkipWithError("ConnectKey");
    keydevice::DisconnectKey();
  }
}

long AllocationsPerExchange(ExchangeRig& rig) {
  rig.Exchange();  // first use may set up lazily
  constexpr int kExchanges = 1000;
  const long before = allocations.load();
  for (int i = 0; i < kExchanges; ++i) rig.Exchange();
  return (allocations.load() - before + kExchanges - 1) / kExchanges;
}

}  // namespace

int main(int argc, char** argv) {
  bench::InitializeForMedians(argc, argv);

  connectRig = new ConnectRig;
  benchmark::RegisterBenchmark("xsendapdu_plain_us", XSendApduPlain)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("xsendapdu_protected_us", XSendApduProtected)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("connectkey_us", ConnectKeyReplayed)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("session_key_cache_read_us", SessionKeyCacheRead)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("secure_messaging_cipher", SecureMessagingCipher)->Unit(benchmark::kMicrosecond);

  bench::MedianCollector collector;
  bench::RunForMedians(&collector);

  long plainAllocations = 0;
  long protectedAllocations = 0;
  {
    ExchangeRig plain("allocs-plain", PlainAnswer(), false);
    plainAllocations = AllocationsPerExchange(plain);
    ExchangeRig protect("allocs-protected", WrappedAnswer(), true);
    protectedAllocations = AllocationsPerExchange(protect);
  }

  int missing = 0;
  for (const char* name : {"xsendapdu_plain_us", "xsendapdu_protected_us", "connectkey_us",
                           "session_key_cache_read_us"}) {
    if (!collector.medians.count(name)) {
      ++missing;
      continue;
    }
    std::printf("bench %s %.3f us\n", name, collector.medians[name]);
  }
  std::printf("bench connectkey_exchanges %zu exchanges\n", connectRig->cachedExchanges);
  std::printf("bench connectkey_first_exchanges %zu exchanges\n", connectRig->firstExchanges);
#if !defined(EXCHANGE_BENCH_NO_ALLOCATION_COUNT)
  std::printf("bench xsendapdu_allocs %ld allocs\n",
              plainAllocations > protectedAllocations ? plainAllocations : protectedAllocations);
#endif
  std::fprintf(stderr, "allocations per exchange: plain %ld, protected %ld\n", plainAllocations,
               protectedAllocations);
  delete connectRig;
  benchmark::Shutdown();
  return missing == 0 && connectRig != nullptr ? 0 : 1;
}
