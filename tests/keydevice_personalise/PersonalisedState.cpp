/*
 * Turns keysim's state lines into a CardState and builds the CardState a full personalisation
 * should leave, both as upper-case hex strings that can be compared field by field.
 * ParseStateLines keeps only some columns of each line. FullyPersonalised writes the expected
 * files and key records from the personalisation values. Differences then reports each mismatch as
 * a line of text. An empty expected file content, or a key record that is only its 12-digit
 * header, matches whatever the actual state holds.
 */
#include "PersonalisedState.h"

#include <cstdint>
#include <cstdio>
#include <sstream>

#include "keydevice/personalise/PersonalisationValues.h"

namespace personalised_state {
namespace {

namespace values = keydevice::personalise;

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Byte(unsigned value) {
  char digits[3];
  // Masking to the low byte means snprintf writes exactly two upper-case digits and a terminator
  // into the three-char buffer; for example 0x40D gives "0D".
  std::snprintf(digits, sizeof digits, "%02X", value & 0xFF);
  return digits;
}

std::string Le32(std::uint32_t value) {
  std::string out;
  // Least significant byte first: 0x40D becomes "0D040000".
  for (int i = 0; i < 4; ++i) out += Byte(value >> (8 * i));
  return out;
}

std::string Padded(const std::string& hex, std::size_t bytes) {
  std::string out = hex;
  // Pads on the right with '0' digits up to the byte count; a longer hex string is cut to that
  // length.
  out.resize(2 * bytes, '0');
  return out;
}

// The token information block, from its table.
std::string TokenBlock(const std::string& serial) {
  // The label and the manufacturer fill 32 bytes each and the model 16. The serial follows as
  // characters, so its 16 hex digits become 16 bytes at offset 80.
  std::string block = Padded(TextHex("Cobaltrix Key 1.2"), 32) + Padded(TextHex("ZK"), 32) +
                      Padded(TextHex(values::kTokenModel), 16) + TextHex(serial);
  // Eleven little-endian 32-bit counts at byte offsets 96 to 136, the same values
  // TokenInformationTest reads.
  for (std::uint32_t v : {0x40Du, 10u, 0u, 5u, 0u, 8u, 1u, 2560u, 0u, 2560u, 0u}) block += Le32(v);
  block += "01000100";
  // Zero-filled to 160 bytes, which matches size 00A0 in file 0003's descriptor.
  return Padded(block, 160);
}

}  // namespace

std::string BytesHex(const unsigned char* bytes, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += Byte(bytes[i]);
  return out;
}

std::string TextHex(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += Byte(c);
  return out;
}

bool ParseStateLines(const std::vector<std::string>& lines, CardState* state, std::string* error) {
  *state = CardState{};
  // Holds the depth of the latest file line. It stays -1 until a file line is seen, so a keyrec
  // before any file falls through to the error.
  int keyFileDepth = -1;
  for (const std::string& line : lines) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (w[0] == "transportvalue" && w.size() == 2) {
      state->transportValue = w[1];
    } else if (w[0] == "file" && w.size() == 11) {
      FileEntry file;
      file.depth = std::stoi(w[1]);
      file.fid = static_cast<unsigned>(std::stoul(w[3]));
      file.descriptor = w[8];
      file.dfName = w[9];
      file.content = w[10];
      keyFileDepth = file.depth;
      state->files.push_back(file);
    } else if (w[0] == "keyrec" && w.size() == 10 && keyFileDepth >= 0) {
      KeyEntry key;
      key.depth = keyFileDepth;
      for (int i = 1; i <= 6; ++i)
        key.record += Byte(static_cast<unsigned>(std::stoul(w[static_cast<std::size_t>(i)])));
      key.record += w[7];
      state->keys.push_back(key);
    } else {
      *error = "unexpected state line: " + line;
      return false;
    }
  }
  return true;
}

CardState FullyPersonalised(const std::string& tokenSerial, const std::string& adfSize,
                            const std::string& userPinValue) {
  CardState state;
  state.transportValue = BytesHex(values::kTransportValue);
  // The header 0000030006 (5 bytes) followed by "QJBANK" as hex (6 bytes) is exactly 11 bytes, so
  // Padded leaves it unchanged.
  const std::string label = Padded("0000030006" + TextHex("QJBANK"), 5 + 6);
  std::string labelFile = label;
  // File 0001 is 76 bytes, size 004C in its descriptor: the label record followed by FF filler.
  labelFile.resize(2 * 76, 'F');
  std::string ef2 = std::string(2 * 76, 'F');
  // File 0002 is 1140 bytes, size 0474 in its descriptor: 76 bytes of FF followed by zeros.
  ef2.resize(2 * 1140, '0');
  // Content is compared for the application's six data files only.
  state.files = {
      {0, 0x3F00, "3F002F00F2F201FFFF" + TextHex("1PAY.SYS.DDF01"), TextHex("1PAY.SYS.DDF01"), ""},
      {1, 0x0000, "1E00000100F0EF011000FF", "-", ""},
      {1, 0xADF1, "ADF1" + adfSize + "F1F18001FF" + TextHex("ZKKEY"), TextHex("ZKKEY"), ""},
      {2, 0x0000, "1E00000800F0EF00FF00FF", "-", ""},
      {2, 0x0001, "000001004CF0F1010000FF", "-", labelFile},
      {2, 0x0002, "0000020474F0F1020000FF", "-", ef2},
      {2, 0x0003, "00000300A0F0F1030000FF", "-", TokenBlock(tokenSerial)},
      {2, 0x0004, "0000040004F0F1040000FF", "-", "00070000"},
      {2, 0x0005, "00000500201133050000FF", "-", std::string(64, '0')},
      {2, 0x0006, "0000060020F0F00600FFFF", "-", std::string(64, '0')},
  };
  const std::string blank8 = BytesHex(values::kBlankKey8);
  const std::string blank16 = BytesHex(values::kBlankKey16);
  // One record sits in the master file's key file (depth 1) and the rest in the application's.
  // With an empty userPinValue, the PIN 0 record is only its 12-digit header, so Differences
  // accepts any value for it.
  state.keys = {
      {1, "3900F0F03302" + BytesHex(values::kMasterFileKey)},
      {2, "3900F0F33300" + BytesHex(values::kApplicationMainKey)},
      {2, "3A01F0EF5503" + BytesHex(values::kSecondPinVerificationValue)},
      {2, "3A00F0EF5501" + userPinValue},
      {2, "3600F0EF3301" + BytesHex(values::kApplicationKey)},
      {2,
       "38003333"
       "3301" +
           BytesHex(values::kReloadKey)},
      {2, "3011F0F03300" + blank8},
      {2, "3111F0F03300" + blank8},
      {2, "3012F0F03310" + blank16},
      {2, "3112F0F03310" + blank16},
      {2, "3013F0F03330" + blank16},
      {2, "3113F0F03330" + blank16},
      {2, "3014F0F03305" + blank16},
      {2, "3114F0F03305" + blank16},
      {2, "3015F0F03306" + blank16},
      {2, "3115F0F03306" + blank16},
  };
  return state;
}

std::string Differences(const CardState& expected, const CardState& actual) {
  std::ostringstream out;
  if (expected.transportValue != actual.transportValue)
    out << "transport value " << actual.transportValue << " expected " << expected.transportValue
        << "\n";
  if (expected.files.size() != actual.files.size())
    out << actual.files.size() << " files, expected " << expected.files.size() << "\n";
  // Only the common prefix is compared; the count line above has already reported any difference
  // in length.
  for (std::size_t i = 0; i < expected.files.size() && i < actual.files.size(); ++i) {
    FileEntry want = expected.files[i];
    // An empty expected content stands for any content, so the actual file's content is copied in
    // before the comparison.
    if (want.content.empty()) want.content = actual.files[i].content;
    if (!(want == actual.files[i]))
      out << "file " << i << ": depth " << actual.files[i].depth << " fid " << actual.files[i].fid
          << " " << actual.files[i].descriptor << " " << actual.files[i].dfName << " "
          << actual.files[i].content << "\n  expected depth " << want.depth << " fid " << want.fid
          << " " << want.descriptor << " " << want.dfName << " " << want.content << "\n";
  }
  if (expected.keys.size() != actual.keys.size())
    out << actual.keys.size() << " keys, expected " << expected.keys.size() << "\n";
  for (std::size_t i = 0; i < expected.keys.size() && i < actual.keys.size(); ++i) {
    KeyEntry want = expected.keys[i];
    // A record that ends at its header leaves the value out of the comparison.
    if (want.record.size() == 12 && actual.keys[i].record.size() > 12)
      want.record += actual.keys[i].record.substr(12);
    if (!(want == actual.keys[i]))
      out << "key " << i << ": " << actual.keys[i].depth << " " << actual.keys[i].record
          << " expected " << want.depth << " " << want.record << "\n";
  }
  return out.str();
}

}  // namespace personalised_state
