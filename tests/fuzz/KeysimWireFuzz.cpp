// keysimd's wire format: request lines from any local program, split into
// words and handled by the device and control channels on a bench of its
// own (SHUTDOWN and SAVE do nothing here).
#include <string>

#include "keysim/bench/Bench.h"
#include "keysim/client/WireFormat.h"
#include "keysim/daemon/Channels.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  keysim::Bench bench("fuzz");
  keysim::daemon::DeviceChannel device(bench);
  keysim::daemon::ControlChannel control(
      bench, [] {}, [](std::string*) { return true; });
  for (int i = 0; i < 32 && !input.Empty(); ++i) {
    const std::uint8_t channel = input.Byte();
    const std::vector<std::uint8_t> bytes = input.LongPiece();
    // As the daemon's line reader hands it over: up to the first newline,
    // without a carriage return before it.
    std::string line(bytes.begin(), bytes.end());
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> words = keysim::wire::Words(line);
    // A slow-answer fault really waits: not something to fuzz for speed.
    if (words.size() > 2 && words[0] == "FAULT" && words[2] == "slow") continue;
    std::vector<std::uint8_t> unhexed;
    if (keysim::wire::Unhex(line, &unhexed)) FUZZ_CHECK(unhexed.size() * 2 == line.size() || line == "-");
    std::string reply;
    if (channel & 1) {
      std::vector<std::string> extra;
      reply = control.Handle(words, &extra);
    } else {
      reply = device.Handle(words);
    }
    FUZZ_CHECK(reply.rfind("OK", 0) == 0 || reply.rfind("ERR", 0) == 0);
    FUZZ_CHECK(reply.find('\n') == std::string::npos);
  }
  return 0;
}
