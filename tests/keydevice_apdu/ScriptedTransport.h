// A transport whose key answers are scripted by the test, one per command,
// and whose commands the test reads back. For exact sequences (re-sends,
// GET RESPONSE, malformed answers) that a well-behaved key never produces.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "keydevice/transport/TTSP.h"

namespace apdu_test {

using Bytes = std::vector<std::uint8_t>;

Bytes FromHex(const std::string& hex);
std::string ToHex(const Bytes& bytes);

struct ScriptedAnswer {
  bool fails = false;  // SendCmd returns -1
  Bytes bytes;         // everything the key returns, status word included
};

ScriptedAnswer Answer(const std::string& hex);
ScriptedAnswer Status(std::uint16_t sw);
ScriptedAnswer TransportFailure();

class ScriptedTransport final : public transport::TTSP {
 public:
  explicit ScriptedTransport(std::uint32_t type, std::vector<std::string> paths = {})
      : TTSP(type), paths_(std::move(paths)) {}

  // Answers for the commands to come, in order. With none left, SendCmd
  // fails.
  void Script(std::vector<ScriptedAnswer> answers);
  void Push(ScriptedAnswer answer) { answers_.push_back(std::move(answer)); }
  // Called for each command instead of the script when set.
  std::function<ScriptedAnswer(const Bytes&)> responder;

  // Commands received, as upper-case hex.
  std::vector<std::string> sent;
  std::vector<std::string> opened;
  int openDevices = 0;
  bool refuseOpen = false;

  bool Init() override { return true; }
  void Uninit() override {}
  std::uint32_t EnumDevice(char* output, std::size_t capacity) override;
  transport::TspDevice* OpenDevice(const char* devicePath) override;
  void CloseDevice(transport::TspDevice* device) override;
  std::int32_t SendCmd(transport::TspDevice* device, const std::uint8_t* command,
                       std::uint32_t length, std::uint8_t* response,
                       std::size_t responseCapacity) override;

 private:
  std::vector<std::string> paths_;
  std::deque<ScriptedAnswer> answers_;
};

}  // namespace apdu_test
