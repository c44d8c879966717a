// Per-key switches for the behaviours that differ between keys in the field.
#pragma once

#include <cstdint>

#include "keysim/card/KeyValues.h"
#include "keysim/card/StatusWords.h"

namespace keysim {

enum class SmSupport {
  Full,       // capability byte 0x01, key exchange, wrapped commands
  PlainOnly,  // capability byte 0x00: the host stays in plain
  None,       // 0x6D00 to every secure-messaging command
};

enum class KeyPairState {
  Present,         // generated when first needed
  Absent,          // 0x6A82 until 80F6 generates it
  CannotGenerate,  // absent, and 80F6 is refused
};

struct CardOptions {
  SmSupport sm = SmSupport::Full;
  KeyPairState keyPair = KeyPairState::Present;
  // OK on the key before the user PIN is verified or changed, and before a
  // re-personalisation starts.
  bool confirmVerify = false;
  bool confirmChangePin = false;
  bool confirmRepersonalise = false;
  std::uint8_t confirmSeconds = values::kConfirmSeconds;
  // VERIFY answers 0x6102 and GET RESPONSE then gives the status word.
  bool verifyViaGetResponse = false;
  // CREATE FILE of a dedicated file larger than this answers 0x6A84.
  std::uint16_t maxDedicatedFileSize = 0xFFFF;
  // What SELECT of the application answers when not 0x9000 (0x6985: a key
  // whose application is refused).
  std::uint16_t applicationStatus = sw::kSuccess;
  std::uint8_t pinTryLimit = values::kPinTryLimit;
  // GET KEY DATA item 0 with a short Le answers its first Le bytes instead
  // of 0x6Cxx.
  bool shortItem0 = false;
};

}  // namespace keysim
