/*
 * Implements the test transport with its helpers: hex conversion, answer constructors, and a
 * ScriptedTransport that lists fixed paths, counts the devices it has open, and records each
 * command as uppercase hex. SendCmd takes each answer either from the responder callback, when one
 * is set, or from the FIFO that Script fills, and returns the answer's length, or -1 for a
 * scripted failure, an exhausted queue, or an answer larger than the caller's buffer.
 */
#include "tests/keydevice_apdu/ScriptedTransport.h"

#include <cstdio>
#include <cstring>

namespace apdu_test {

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  // Reads two digits at a time; an odd last digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  std::string hex;
  char digits[3];
  for (std::uint8_t b : bytes) {
    // Uppercase, so recorded commands compare directly with the tests' uppercase literals.
    std::snprintf(digits, sizeof digits, "%02X", b);
    hex += digits;
  }
  return hex;
}

ScriptedAnswer Answer(const std::string& hex) { return {false, FromHex(hex)}; }
ScriptedAnswer Status(std::uint16_t sw) {
  // High byte first: 0x6C31 becomes {0x6C, 0x31}.
  return {false, {static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw & 0xFF)}};
}
ScriptedAnswer TransportFailure() { return {true, {}}; }

void ScriptedTransport::Script(std::vector<ScriptedAnswer> answers) {
  // Replaces whatever answers an earlier script left unused.
  answers_.assign(answers.begin(), answers.end());
}

std::uint32_t ScriptedTransport::EnumDevice(char* output, std::size_t capacity) {
  std::size_t used = 0;
  std::uint32_t count = 0;
  for (const std::string& path : paths_) {
    // used never passes capacity, so the subtraction cannot wrap; the first path that does not fit
    // ends the listing.
    if (path.size() + 1 > capacity - used) break;
    std::memcpy(output + used, path.c_str(), path.size() + 1);
    used += path.size() + 1;
    ++count;
  }
  return count;
}

transport::TspDevice* ScriptedTransport::OpenDevice(const char* devicePath) {
  // Recorded before the refuseOpen check, so refused opens appear in opened as well.
  opened.emplace_back(devicePath);
  if (refuseOpen) return nullptr;
  ++openDevices;
  auto* device = new transport::TspDevice;
  device->handle = 1;
  return device;
}

void ScriptedTransport::CloseDevice(transport::TspDevice* device) {
  if (!device) return;
  --openDevices;
  delete device;
}

std::int32_t ScriptedTransport::SendCmd(transport::TspDevice*, const std::uint8_t* command,
                                        std::uint32_t length, std::uint8_t* response,
                                        std::size_t responseCapacity) {
  const Bytes bytes(command, command + length);
  // Recorded before answering, so a failed exchange still shows in sent.
  sent.push_back(ToHex(bytes));
  ScriptedAnswer answer;
  if (responder) {
    answer = responder(bytes);
  } else {
    // An exhausted queue acts like a transport failure.
    if (answers_.empty()) return -1;
    answer = answers_.front();
    answers_.pop_front();
  }
  // An oversized answer fails as a whole, with no partial copy.
  if (answer.fails || answer.bytes.size() > responseCapacity) return -1;
  if (!answer.bytes.empty()) std::memcpy(response, answer.bytes.data(), answer.bytes.size());
  return static_cast<std::int32_t>(answer.bytes.size());
}

}  // namespace apdu_test
