#include "keysim/bench/KeyOptions.h"

#include <cstdlib>

namespace keysim {
namespace {

bool Flag(std::string_view value, bool* out) {
  if (value == "1" || value == "on" || value == "true") {
    *out = true;
    return true;
  }
  if (value == "0" || value == "off" || value == "false") {
    *out = false;
    return true;
  }
  return false;
}

bool Fail(std::string* error, std::string_view name, std::string_view value) {
  *error = "bad value for " + std::string(name) + ": " + std::string(value);
  return false;
}

}  // namespace

bool ParseNumber(std::string_view text, unsigned long max, unsigned long* value) {
  if (text.empty() || text.size() > 20) return false;
  std::string copy(text);
  int base = 10;
  const char* start = copy.c_str();
  if (copy.size() > 2 && copy[0] == '0' && (copy[1] == 'x' || copy[1] == 'X')) {
    base = 16;
    start += 2;
  }
  char* end = nullptr;
  unsigned long parsed = std::strtoul(start, &end, base);
  if (end == start || *end != '\0' || parsed > max || copy[0] == '-') return false;
  *value = parsed;
  return true;
}

namespace {

// "COMMAND,SW[,DATA[,COUNT]]" in hex (COUNT decimal): the key answers the
// next COUNT commands (default 1) that start with COMMAND with DATA and SW.
bool ParseScriptedAnswer(std::string_view text, ScriptedAnswer* answer) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    parts.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() < 2 || parts.size() > 4) return false;
  unsigned long sw = 0, count = 1;
  if (!FromHex(parts[0], &answer->command) || answer->command.empty() || parts[1].size() != 4 ||
      !ParseNumber("0x" + parts[1], 0xFFFF, &sw))
    return false;
  if (parts.size() > 2 && !FromHex(parts[2], &answer->answer.data)) return false;
  if (parts.size() > 3 && (!ParseNumber(parts[3], 1000, &count) || count == 0)) return false;
  answer->answer.sw = static_cast<std::uint16_t>(sw);
  answer->remaining = static_cast<unsigned>(count);
  return true;
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& words, OptionList* options, std::string* error) {
  for (const std::string& word : words) {
    std::size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) {
      *error = "expected name=value: " + word;
      return false;
    }
    options->emplace_back(word.substr(0, eq), word.substr(eq + 1));
  }
  return true;
}

bool TakeAddOptions(const OptionList& options, ProfileSettings* profile, TransportSettings* transport,
                    OptionList* rest, std::string* error) {
  for (const auto& [name, value] : options) {
    unsigned long n = 0;
    if (name == "serial") {
      if (value.empty() || value.size() > 48) return Fail(error, name, value);
      profile->serialNumber = value;
    } else if (name == "pin") {
      if (value.empty() || value.size() > 16) return Fail(error, name, value);
      profile->userPin = value;
    } else if (name == "changed") {
      bool changed = false;
      if (!Flag(value, &changed)) return Fail(error, name, value);
      profile->pinChanged = changed;
    } else if (name == "label") {
      if (value.empty() || value.size() > 63) return Fail(error, name, value);
      profile->issuerLabel = value;
    } else if (name == "second-pin") {
      if (value.empty() || value.size() > 16) return Fail(error, name, value);
      profile->secondPin = value;
    } else if (name == "master-key") {
      Bytes key;
      if (!FromHex(value, &key) || key.size() != 16) return Fail(error, name, value);
      profile->masterFileKey = std::move(key);
    } else if (name == "vid" || name == "pid" || name == "version") {
      if (!ParseNumber(value, 0xFFFF, &n)) return Fail(error, name, value);
      std::uint16_t v = static_cast<std::uint16_t>(n);
      (name == "vid" ? transport->vendorId : name == "pid" ? transport->productId : transport->versionNumber) = v;
    } else if (name == "report") {
      // Report-ID byte, frame header and at least a status word.
      if (!ParseNumber(value, 4096, &n) || n < 6) return Fail(error, name, value);
      transport->reportLength = static_cast<std::uint16_t>(n);
    } else if (name == "vendor") {
      if (value.empty() || value.size() > 32) return Fail(error, name, value);
      transport->vendorName = value;
    } else {
      rest->emplace_back(name, value);
    }
  }
  return true;
}

bool ApplyKeyOption(SimulatedKey* key, std::string_view name, std::string_view value, std::string* error) {
  CardOptions& options = key->card.Options();
  CardIdentity& identity = key->card.Identity();
  unsigned long n = 0;
  bool flag = false;
  if (name == "not-ready") {
    if (!ParseNumber(value, 1000, &n)) return Fail(error, name, value);
    key->transport.notReadyReads = static_cast<std::uint32_t>(n);
  } else if (name == "confirm-verify" || name == "confirm-change" || name == "confirm-repersonalise" ||
             name == "verify-get-response" || name == "long-item4" || name == "tag05") {
    if (!Flag(value, &flag)) return Fail(error, name, value);
    if (name == "confirm-verify") options.confirmVerify = flag;
    if (name == "confirm-change") options.confirmChangePin = flag;
    if (name == "confirm-repersonalise") options.confirmRepersonalise = flag;
    if (name == "verify-get-response") options.verifyViaGetResponse = flag;
    if (name == "long-item4") identity.longItem4 = flag;
    if (name == "tag05") identity.hasTag05 = flag;
  } else if (name == "confirm-seconds") {
    if (!ParseNumber(value, 255, &n) || n == 0) return Fail(error, name, value);
    options.confirmSeconds = static_cast<std::uint8_t>(n);
  } else if (name == "max-df-size") {
    if (!ParseNumber(value, 0xFFFF, &n)) return Fail(error, name, value);
    options.maxDedicatedFileSize = static_cast<std::uint16_t>(n);
  } else if (name == "app-status") {
    if (!ParseNumber(value, 0xFFFF, &n)) return Fail(error, name, value);
    options.applicationStatus = static_cast<std::uint16_t>(n);
  } else if (name == "sm") {
    if (value == "full") options.sm = SmSupport::Full;
    else if (value == "plain") options.sm = SmSupport::PlainOnly;
    else if (value == "none") options.sm = SmSupport::None;
    else return Fail(error, name, value);
  } else if (name == "keypair") {
    if (value == "present") options.keyPair = KeyPairState::Present;
    else if (value == "absent") options.keyPair = KeyPairState::Absent;
    else if (value == "cannot") options.keyPair = KeyPairState::CannotGenerate;
    else return Fail(error, name, value);
    if (options.keyPair != KeyPairState::Present) key->card.SetKeyPair(nullptr);
  } else if (name == "tries") {
    KeyRecord* pin = key->card.FindPin(0);
    if (!ParseNumber(value, options.pinTryLimit, &n) || pin == nullptr) return Fail(error, name, value);
    pin->triesLeft = static_cast<std::uint8_t>(n);
  } else if (name == "chip-version") {
    if (!ParseNumber(value, 0xFF, &n)) return Fail(error, name, value);
    identity.chipVersion = static_cast<std::uint8_t>(n);
  } else if (name == "timing") {
    if (!TimingProfileFromName(value, &key->timing.profile)) return Fail(error, name, value);
  } else if (name == "model") {
    if (value.size() != 1) return Fail(error, name, value);
    identity.modelCharacter = static_cast<std::uint8_t>(value[0]);
  } else if (name == "short-item0") {
    if (!Flag(value, &flag)) return Fail(error, name, value);
    options.shortItem0 = flag;
  } else if (name == "answer") {
    ScriptedAnswer answer;
    if (!ParseScriptedAnswer(value, &answer)) return Fail(error, name, value);
    key->card.ScriptAnswer(std::move(answer));
  } else {
    *error = "unknown option: " + std::string(name);
    return false;
  }
  return true;
}

}  // namespace keysim
