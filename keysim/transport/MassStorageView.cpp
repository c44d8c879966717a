#include <algorithm>
#include <cstring>

#include "keysim/transport/DeviceViews.h"
#include "keysim/transport/Frames.h"

namespace keysim {
namespace {

constexpr std::uint8_t kVendorCommand = 0xFA;
constexpr std::uint8_t kWriteFrame = 0x3A;
constexpr std::uint8_t kReadFrame = 0x08;

// Fixed-format sense data: ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE.
void IllegalRequest(device::ScsiRequest* request) {
  std::memset(request->sense, 0, sizeof request->sense);
  request->sense[0] = 0x70;
  request->sense[2] = 0x05;
  request->sense[7] = 0x0A;
  request->sense[12] = 0x20;
}

}  // namespace

ViewResult ScsiPassThrough(SimulatedKey& key, device::ScsiRequest* request, ExchangeTrace* trace) {
  if (IsHid(key.transport.kind)) return ViewResult::Fail(device::kErrorGenFailure);
  if (key.faults.notConnected > 0) {
    --key.faults.notConnected;
    return ViewResult::Fail(device::kErrorDeviceNotConnected);
  }
  if (request->cdbLength < 2 || request->cdb[0] != kVendorCommand ||
      (request->dataTransferLength != 0 && request->dataBuffer == nullptr)) {
    IllegalRequest(request);
    request->dataTransferLength = 0;
    return ViewResult::Fail(device::kErrorGenFailure);
  }
  if (request->cdb[1] == kWriteFrame && request->dataIn == 0) {
    Bytes command;
    if (!ParseCommandFrame(request->dataBuffer, request->dataTransferLength, &command)) {
      IllegalRequest(request);
      return ViewResult::Fail(device::kErrorGenFailure);
    }
    key.Deliver(command, trace);
    return ViewResult{};
  }
  if (request->cdb[1] == kReadFrame && request->dataIn == 1) {
    ViewResult result;
    result.delayMs = key.pendingDelayMs;
    key.pendingDelayMs = 0;
    if (!key.answerFrame) {
      request->dataTransferLength = 0;  // nothing to read: an empty transfer
      return result;
    }
    const Bytes& frame = *key.answerFrame;
    std::size_t count = std::min<std::size_t>(frame.size(), request->dataTransferLength);
    if (key.faults.malformedReads > 0 && count > kFrameHeaderLength) {
      // One byte short of what the length field claims; the frame stays
      // pending for the host's retry.
      --key.faults.malformedReads;
      --count;
      std::memcpy(request->dataBuffer, frame.data(), count);
      request->dataTransferLength = static_cast<std::uint32_t>(count);
      return result;
    }
    std::memcpy(request->dataBuffer, frame.data(), count);
    request->dataTransferLength = static_cast<std::uint32_t>(count);
    key.answerFrame.reset();
    return result;
  }
  IllegalRequest(request);
  request->dataTransferLength = 0;
  return ViewResult::Fail(device::kErrorGenFailure);
}

}  // namespace keysim
