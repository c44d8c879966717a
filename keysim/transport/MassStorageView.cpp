#include <algorithm>
#include <cstring>

#include "keysim/transport/DeviceViews.h"
#include "keysim/transport/Frames.h"

namespace keysim {
namespace {

constexpr std::uint8_t kVendorCommand = 0xFA;
constexpr std::uint8_t kWriteFrame = 0x3A;
constexpr std::uint8_t kReadFrame = 0x08;

// The request as the host's transport fills it: a 16-byte CDB whose bytes
// after the first two are zero, target 1, LUN 0, 16 bytes of sense, a
// 300-second time-out; a read of exactly 512 bytes, a write of a whole frame.
constexpr std::uint8_t kCdbLength = 16;
constexpr std::uint8_t kTargetId = 1;
constexpr std::uint8_t kSenseLength = 16;
constexpr std::uint32_t kTimeOutSeconds = 300;
constexpr std::uint32_t kReadLength = 512;

bool WellFormedRequest(const device::ScsiRequest& request) {
  if (request.cdbLength != kCdbLength || request.cdb[0] != kVendorCommand || request.pathId != 0 ||
      request.targetId != kTargetId || request.lun != 0 || request.senseInfoLength != kSenseLength ||
      request.timeOutValue != kTimeOutSeconds || request.dataBuffer == nullptr)
    return false;
  for (int i = 2; i < kCdbLength; ++i)
    if (request.cdb[i] != 0) return false;
  if (request.cdb[1] == kReadFrame) return request.dataIn == 1 && request.dataTransferLength == kReadLength;
  if (request.cdb[1] == kWriteFrame) {
    // The write carries one frame, exactly as long as its length field says.
    return request.dataIn == 0 && request.dataTransferLength >= kFrameHeaderLength &&
           request.dataTransferLength == kFrameHeaderLength + ReadU16(request.dataBuffer + 1);
  }
  return false;
}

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
  if (!WellFormedRequest(*request)) {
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
