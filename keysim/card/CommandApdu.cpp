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
    // Case 3 (exactly Lc bytes) or case 4 (Lc bytes and one Le byte).
    if (rest != apdu.p3 && rest != static_cast<std::size_t>(apdu.p3) + 1) return ParseResult::WrongLength;
    if (apdu.p3 == 0) return ParseResult::WrongLength;
    apdu.data.assign(bytes.begin() + 5, bytes.begin() + 5 + apdu.p3);
  }
  *out = std::move(apdu);
  return ParseResult::Ok;
}

bool IsRawCommand(const Bytes& bytes) {
  return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
}

}  // namespace keysim
