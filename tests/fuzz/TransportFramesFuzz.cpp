// The HID and mass-storage transports reading hostile response frames: the
// device answers every read with bytes of the input. Built twice: the HID
// target (FUZZ_HID) and the SCSI target.
#include <cstring>

#include "keydevice/transport/CTSPBot.h"
#include "keydevice/transport/THidTSP.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/keydevice_transport/ScriptedKeyDevice.h"

namespace {

constexpr char kPath[] = "\\\\?\\hid#vid_14d6&pid_1004#1";
constexpr std::size_t kResponseCapacity = 1024;

transport_test::DeviceAnswer AnswerFrom(fuzz::FuzzInput& input) {
  transport_test::DeviceAnswer answer;
  const std::uint8_t kind = input.Byte();
  answer.ok = (kind & 0x0F) != 0;
  answer.error = (kind & 0x10) ? device::kErrorDeviceNotConnected : device::kErrorGenFailure;
  answer.bytes = input.LongPiece();
  // SCSI: the transfer length the device claims, within the buffer or not.
  if (kind & 0x20) answer.transferLength = input.Word();
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  transport_test::ScriptedKeyDevice device;
  const std::uint8_t mode = input.Byte();
  transport_test::FakeInterface key;
  key.path = kPath;
  key.vendorId = 0x14D6;
  const std::uint16_t reportLength = input.Word();
  if (mode & 1) {
    key.caps.inputReportLength = reportLength;
    key.caps.outputReportLength = reportLength;
  } else {
    key.caps.featureReportLength = reportLength;
  }
#ifdef FUZZ_HID
  device.classes[device::InterfaceClass::Hid].interfaces.push_back(key);
#else
  key.path = "\\\\?\\scsi#disk&ven_zorvane&prod_key#1";
  device.classes[device::InterfaceClass::Disk].interfaces.push_back(key);
#endif
  // Not ready three times at most, so one input cannot spin for long.
  for (int i = 0; i < 3 && !input.Empty(); ++i) {
#ifdef FUZZ_HID
    ((mode & 1) ? device.inputReads : device.featureReads).push_back(AnswerFrom(input));
#else
    device.scsiReads.push_back(AnswerFrom(input));
#endif
  }
  const device::DeviceApi api = device.Api();
#ifdef FUZZ_HID
  transport::THidTSP tsp(api);
#else
  transport::CTSPBot tsp(api);
#endif
  transport::TspDevice* opened = tsp.OpenDevice(key.path.c_str());
  if (!opened) return 0;
  const std::uint8_t command[] = {0x80, 0x32, 0x00, 0x01, 0x08};
  std::uint8_t response[kResponseCapacity + 16];
  std::memset(response, 0xA5, sizeof response);
  const std::size_t capacity = (mode & 2) ? 2 + (mode >> 2) : kResponseCapacity;
  const std::int32_t got = tsp.SendCmd(opened, command, sizeof command, response, capacity);
  FUZZ_CHECK(got >= -1 && (got < 0 || static_cast<std::size_t>(got) <= capacity));
  // Nothing written past the capacity the caller gave.
  for (std::size_t i = capacity; i < sizeof response; ++i) FUZZ_CHECK(response[i] == 0xA5);
  tsp.CloseDevice(opened);
  return 0;
}
