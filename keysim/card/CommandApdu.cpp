#include "keysim/card/CommandApdu.h"

namespace keysim {

ParseResult ParseCommandApdu(const Bytes& bytes, CommandApdu* out) {
  if (bytes.size() < 4) return ParseResult::TooShort;
  CommandApdu apdu;
  apdu.cla = bytes[0];
  apdu.ins = bytes[1];
  apdu.p1 = bytes[2];
  apdu.p2 = bytes[3];
  if (bytes.size() == 4) {
    *out = apdu;
    return ParseResult::Ok;
  }
  apdu.hasP3 = true;
  apdu.p3 = bytes[4];
  std::size_t rest = bytes.size() - 5;
  if (rest != 0) {
    // Exactly Lc bytes. None of the key's commands both carries data and
    // expects an answer of a given length, so a trailing Le byte is refused
    // rather than dropped.
    if (rest != apdu.p3 || apdu.p3 == 0) return ParseResult::WrongLength;
    apdu.data.assign(bytes.begin() + 5, bytes.begin() + 5 + apdu.p3);
  }
  *out = std::move(apdu);
  return ParseResult::Ok;
}

bool IsRawCommand(const Bytes& bytes) {
  return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
}

}  // namespace keysim
