#include <algorithm>
#include <cstring>

#include "keysim/transport/DeviceViews.h"
#include "keysim/transport/Frames.h"

namespace keysim {
namespace {

constexpr std::uint8_t kReportId = 0x00;

bool ConsumeNotConnected(SimulatedKey& key) {
  if (key.faults.notConnected == 0) return false;
  --key.faults.notConnected;
  return true;
}

std::uint16_t FeatureLength(const SimulatedKey& key) {
  return key.transport.kind == TransportKind::HidFeature ? key.transport.reportLength : 0;
}

std::uint16_t InputOutputLength(const SimulatedKey& key) {
  return key.transport.kind == TransportKind::HidReport ? key.transport.reportLength : 0;
}

// The frame after the report ID, and zeros to the report's end.
ViewResult AcceptFrame(SimulatedKey& key, const std::uint8_t* report, std::uint32_t length, ExchangeTrace* trace) {
  Bytes command;
  if (report[0] != kReportId || !ParseCommandFrame(report + 1, length - 1, &command) ||
      std::any_of(report + 1 + kFrameHeaderLength + command.size(), report + length, [](std::uint8_t b) { return b != 0; }))
    return ViewResult::Fail(device::kErrorGenFailure);
  key.Deliver(command, trace);
  ViewResult result;
  result.transferUs = ReportTransferUs(key.timing.profile, length);
  return result;
}

// The response frame after the report ID, cut to the report when it does
// not fit (the host must then refuse the length field).
void FillResponse(SimulatedKey& key, std::uint8_t* report, std::uint32_t length) {
  std::memset(report, 0, length);
  report[0] = kReportId;
  const Bytes& frame = *key.answerFrame;
  std::memcpy(report + 1, frame.data(), std::min<std::size_t>(frame.size(), length - 1));
  key.answerFrame.reset();
}

// Answers "not ready" (no "R" at byte 1) while the response is pending or
// absent; true when the response was delivered. A read that waits for the
// answer (report mode) takes until the key's processing is over.
bool ServeRead(SimulatedKey& key, std::uint8_t* report, std::uint32_t length, ViewResult* result,
               bool waitsForAnswer = false) {
  result->delayMs = key.pendingDelayMs;
  key.pendingDelayMs = 0;
  const std::int64_t untilReady = key.timing.UntilReadyUs(key.NowUs());
  const bool ready = key.answerFrame && key.notReadyLeft == 0 && (waitsForAnswer || untilReady == 0);
  result->transferUs = key.timing.Read(ready, length) + (ready ? untilReady : 0);
  if (ready) {
    FillResponse(key, report, length);
    return true;
  }
  if (key.answerFrame && key.notReadyLeft > 0) --key.notReadyLeft;
  std::memset(report, 0, length);
  return false;
}

}  // namespace

ViewResult HidAttributesOf(const SimulatedKey& key, device::HidAttributes* attributes) {
  if (!IsHid(key.transport.kind)) return ViewResult::Fail(device::kErrorGenFailure);
  attributes->vendorId = key.transport.vendorId;
  attributes->productId = key.transport.productId;
  attributes->versionNumber = key.transport.versionNumber;
  return ViewResult{};
}

ViewResult HidCapsOf(const SimulatedKey& key, device::HidCaps* caps) {
  if (!IsHid(key.transport.kind)) return ViewResult::Fail(device::kErrorGenFailure);
  caps->inputReportLength = InputOutputLength(key);
  caps->outputReportLength = InputOutputLength(key);
  caps->featureReportLength = FeatureLength(key);
  return ViewResult{};
}

ViewResult HidSetFeature(SimulatedKey& key, const std::uint8_t* report, std::uint32_t length, ExchangeTrace* trace) {
  if (!IsHid(key.transport.kind)) return ViewResult::Fail(device::kErrorGenFailure);
  if (ConsumeNotConnected(key)) return ViewResult::Fail(device::kErrorDeviceNotConnected);
  if (length == 0 || length != FeatureLength(key)) return ViewResult::Fail(device::kErrorGenFailure);
  return AcceptFrame(key, report, length, trace);
}

ViewResult HidGetFeature(SimulatedKey& key, std::uint8_t* report, std::uint32_t length) {
  if (!IsHid(key.transport.kind)) return ViewResult::Fail(device::kErrorGenFailure);
  if (ConsumeNotConnected(key)) return ViewResult::Fail(device::kErrorDeviceNotConnected);
  if (length == 0 || length != FeatureLength(key)) return ViewResult::Fail(device::kErrorGenFailure);
  ViewResult result;
  ServeRead(key, report, length, &result);
  return result;
}

ViewResult HidWriteReport(SimulatedKey& key, const std::uint8_t* report, std::uint32_t length, ExchangeTrace* trace) {
  if (!IsHid(key.transport.kind)) return ViewResult::Fail(device::kErrorGenFailure);
  if (ConsumeNotConnected(key)) return ViewResult::Fail(device::kErrorDeviceNotConnected);
  if (length == 0 || length != InputOutputLength(key)) return ViewResult::Fail(device::kErrorGenFailure);
  return AcceptFrame(key, report, length, trace);
}

// A read with nothing to deliver fails at once where a real ReadFile would
// block: the simulator never hangs its caller.
ViewResult HidReadReport(SimulatedKey& key, std::uint8_t* report, std::uint32_t length, std::uint32_t* bytesRead) {
  *bytesRead = 0;
  if (!IsHid(key.transport.kind)) return ViewResult::Fail(device::kErrorGenFailure);
  if (ConsumeNotConnected(key)) return ViewResult::Fail(device::kErrorDeviceNotConnected);
  if (length == 0 || length < InputOutputLength(key) || InputOutputLength(key) == 0)
    return ViewResult::Fail(device::kErrorGenFailure);
  if (!key.answerFrame) return ViewResult::Fail(device::kErrorGenFailure);
  ViewResult result;
  ServeRead(key, report, InputOutputLength(key), &result, true);
  *bytesRead = InputOutputLength(key);
  return result;
}

}  // namespace keysim
