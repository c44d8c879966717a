// What GetSN answers, decided from the connected keys, without COM: the key
// count tells "no key" and "several keys" apart without touching any key;
// a single key is opened and its serial number (or chip serial) read.
#pragma once

#include "keyinfocom/KeyLayer.h"

namespace keyinfocom {

// The answers a page script sees when there is no single key.
inline constexpr char kAnswerNoKey[] = "5";
inline constexpr char kAnswerSeveralKeys[] = "4";

enum class KeySerialOutcome {
  NoKey,        // text "5"
  SeveralKeys,  // text "4"
  Identified,   // text: serial number, or the chip serial in hex
  Unavailable,  // the single key's session could not be opened: no text
};

struct KeySerialAnswer {
  KeySerialOutcome outcome;
  char text[kIdentityTextSize];  // NUL-terminated ANSI text; empty when Unavailable
};

// Sets the allowed issuer labels, lists the keys and, for exactly one key,
// opens and closes its session.
KeySerialAnswer QueryKeySerial(const KeyLayer& layer);

}  // namespace keyinfocom
