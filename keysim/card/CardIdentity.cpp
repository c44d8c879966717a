#include "keysim/card/CardIdentity.h"

namespace keysim {

// 01 02 v | 02 02 chip type | 03 n serial | 04 04 v | [05 m: ?, model, 4 bytes, serial number]
Bytes CardIdentity::Item0() const {
  Bytes item{0x01, 0x02};
  item.insert(item.end(), tag01.begin(), tag01.begin() + 2);
  item.push_back(0x02);
  item.push_back(0x02);
  AppendU16(&item, chipType);
  item.push_back(0x03);
  item.push_back(static_cast<std::uint8_t>(chipSerial.size()));
  item.insert(item.end(), chipSerial.begin(), chipSerial.end());
  item.push_back(0x04);
  item.push_back(0x04);
  item.insert(item.end(), tag04.begin(), tag04.begin() + 4);
  if (hasTag05) {
    Bytes value{0x01, modelCharacter, 0x00, 0x00, 0x00, 0x00};
    value.insert(value.end(), serialNumber.begin(), serialNumber.end());
    item.push_back(0x05);
    item.push_back(static_cast<std::uint8_t>(value.size()));
    item.insert(item.end(), value.begin(), value.end());
  }
  return item;
}

Bytes CardIdentity::Item4() const {
  if (!longItem4) return Bytes{chipVersion, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00};
  Bytes item(16, 0x00);
  item[0] = 0x01;
  item[14] = chipVersion;
  return item;
}

}  // namespace keysim
