#include "keyinfocom/KeySerialQuery.h"

#include <cstring>

#include "common/AllowedLabels.h"

namespace keyinfocom {
namespace {

// Room for every name the key layer can list: names are at most 260
// characters and the transport list has 20 slots.
constexpr std::size_t kKeyNameListCapacity = 8192;

KeySerialAnswer MakeAnswer(KeySerialOutcome outcome, const char* text, std::size_t limit) {
  KeySerialAnswer answer{};
  answer.outcome = outcome;
  // The identity texts come from another layer: never trust their terminator.
  std::size_t length = strnlen(text, limit);
  if (length >= sizeof answer.text) length = sizeof answer.text - 1;
  std::memcpy(answer.text, text, length);
  answer.text[length] = '\0';
  return answer;
}

KeySerialAnswer Unavailable() { return MakeAnswer(KeySerialOutcome::Unavailable, "", 0); }

}  // namespace

KeySerialAnswer QueryKeySerial(const KeyLayer& layer) {
  SetDefaultAllowedLabels();

  static_assert(kKeyNameListCapacity > 1);
  char names[kKeyNameListCapacity] = {};
  std::uint32_t count = 0;
  // GetSN writes no log line of its own: the export log belongs to
  // SignBridge's exports; the key layer traces the exchanges.
  if (layer.listKeys(names, sizeof names, &count) != 0) count = 0;
  names[sizeof names - 1] = '\0';
  if (count == 0) return MakeAnswer(KeySerialOutcome::NoKey, kAnswerNoKey, sizeof kAnswerNoKey);
  if (count > 1)
    return MakeAnswer(KeySerialOutcome::SeveralKeys, kAnswerSeveralKeys, sizeof kAnswerSeveralKeys);

  KeySession* session = nullptr;
  const std::uint32_t opened = layer.openKeySession(names, &session);
  if (opened != 0 || !session) {
    if (session) layer.closeKeySession(session);
    return Unavailable();
  }

  KeyIdentity identity{};
  const std::uint32_t read = layer.getKeyIdentity(session, &identity);
  layer.closeKeySession(session);
  if (read != 0) return Unavailable();

  const bool hasSerial = strnlen(identity.serialNumber, sizeof identity.serialNumber) > 0;
  const char* text = hasSerial ? identity.serialNumber : identity.chipSerialHex;
  return MakeAnswer(KeySerialOutcome::Identified, text, kIdentityTextSize);
}

}  // namespace keyinfocom
