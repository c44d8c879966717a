// A key's file system as the simulator reports it (keysim's state lines),
// and what a full personalisation must leave in it: the files, keys,
// attributes and labels of the initialisation's tables, written out here
// as hex.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace personalised_state {

struct FileEntry {
  int depth = 0;  // 0 master file, 1 in it, 2 in the application
  unsigned fid = 0;
  std::string descriptor;  // CREATE FILE data, hex
  std::string dfName;      // hex, "-" for none
  std::string content;     // hex, "-" for none
  bool operator==(const FileEntry&) const = default;
};

struct KeyEntry {
  int depth = 0;       // of its key file: 1 master file, 2 application
  std::string record;  // type, id, two access bytes, two attribute bytes, value, hex
  bool operator==(const KeyEntry&) const = default;
};

struct CardState {
  std::string transportValue;
  std::vector<FileEntry> files;
  std::vector<KeyEntry> keys;
};

// Reads keysim's state lines; false with a reason for a malformed line.
bool ParseStateLines(const std::vector<std::string>& lines, CardState* state, std::string* error);

// The state after a full personalisation with the token label "Cobaltrix
// Key 1.2". tokenSerial: 16 hex digits of the chip serial; adfSize "F000"
// or "7800"; userPinValue: PIN 0's value after the closing change (hex),
// or empty to leave it out of the comparison.
CardState FullyPersonalised(const std::string& tokenSerial, const std::string& adfSize,
                            const std::string& userPinValue);

// The hex of a text's characters, and of bytes.
std::string TextHex(const std::string& text);
std::string BytesHex(const unsigned char* bytes, std::size_t count);
template <std::size_t N>
std::string BytesHex(const unsigned char (&bytes)[N]) {
  return BytesHex(bytes, N);
}

// Comparison messages for EXPECT: empty when equal.
std::string Differences(const CardState& expected, const CardState& actual);

}  // namespace personalised_state
