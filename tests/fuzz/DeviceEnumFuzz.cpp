// Device enumeration with hostile interface paths: the HID, disk and CD-ROM
// interface sets list paths of the input; the key names MSP builds from
// them are opened again, and a name of the input itself too.
#include <cstring>
#include <string>

#include "keydevice/apdu/KeyHandle.h"
#include "keydevice/apdu/MSP.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/keydevice_transport/ScriptedKeyDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  transport_test::ScriptedKeyDevice device;
  const device::InterfaceClass classes[] = {device::InterfaceClass::Hid, device::InterfaceClass::Disk,
                                            device::InterfaceClass::CdRom};
  for (int i = 0; i < 12 && !input.Empty(); ++i) {
    const std::uint8_t kind = input.Byte();
    transport_test::FakeInterface fake;
    const std::vector<std::uint8_t> path = input.LongPiece();
    fake.path.assign(path.begin(), path.end());
    fake.vendorId = (kind & 0x10) ? 0x14D6 : input.Word();
    fake.openable = (kind & 0x20) == 0;
    fake.caps.featureReportLength = input.Word();
    fake.caps.inputReportLength = (kind & 0x40) ? input.Word() : 0;
    transport_test::FakeClass& set = device.classes[classes[kind % 3]];
    set.destroyFails = (kind & 0x80) != 0 && (kind & 0x08) != 0;
    set.interfaces.push_back(fake);
  }
  keydevice::MSP msp(device.Api());
  char names[8192];
  std::memset(names, 0xA5, sizeof names);
  // The caller's buffer, from a few names' worth to the whole of it.
  const std::size_t capacity = 64 + (size ? (data[0] * 31u) % 8000u : 0u);
  const std::uint32_t count = msp.EnumKey(names, capacity);
  for (std::size_t i = capacity; i < sizeof names; ++i) FUZZ_CHECK(static_cast<std::uint8_t>(names[i]) == 0xA5);
  const char* name = names;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t left = capacity - static_cast<std::size_t>(name - names);
    const std::size_t length = strnlen(name, left);
    FUZZ_CHECK(length < left);
    if (keydevice::KeyHandle* key = msp.OpenKey(name)) keydevice::MSP::CloseKey(key);
    name += length + 1;
  }
  const std::vector<std::uint8_t> rest = input.Rest();
  const std::string foreign(rest.begin(), rest.end());
  if (keydevice::KeyHandle* key = msp.OpenKey(foreign.c_str())) keydevice::MSP::CloseKey(key);
  FUZZ_CHECK(device.openHandles == 0);
  return 0;
}
