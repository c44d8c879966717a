// The key-identity data of item 0 and item 4 as the key sends them.
#include <cstring>

#include "keydevice/session/KeyIdentityData.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  keydevice::KeyDataItem0 item;
  if (keydevice::ParseKeyDataItem0(data, size, &item)) {
    FUZZ_CHECK(strnlen(item.chipSerialHex, sizeof item.chipSerialHex) < sizeof item.chipSerialHex);
    FUZZ_CHECK(strnlen(item.serialNumber, sizeof item.serialNumber) < sizeof item.serialNumber);
    const bool derived = keydevice::ModelCharacterIsDerived(item.modelCode);
    const std::uint32_t model = keydevice::ModelCharacterFromChipType(item.chipType, item.modelCode);
    if (derived && item.chipType != 0) FUZZ_CHECK(model >= '0' && model <= '9');
  }
  for (bool derived : {false, true}) {
    const std::uint32_t version = keydevice::ChipVersionFromItem4(data, size, derived);
    FUZZ_CHECK(version <= 0xFF);
  }
  return 0;
}
