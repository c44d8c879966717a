// A device seam whose answers a test scripts in advance and whose calls it
// reads back: interfaces per class, open failures, report and SCSI answers,
// and every wait the transport asks for.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "keydevice/device/DeviceApi.h"

namespace transport_test {

struct FakeInterface {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0x1004;
  bool openable = true;
  bool capsReadable = true;
  device::HidCaps caps{};
};

struct FakeClass {
  bool setAvailable = true;
  bool destroyFails = false;
  std::vector<FakeInterface> interfaces;
  // An error reported instead of the member at walkErrorIndex.
  std::uint32_t walkErrorIndex = UINT32_MAX;
  std::uint32_t walkError = device::kErrorSuccess;
};

// One answer of the device to a read. A failed read leaves lastError at error.
struct DeviceAnswer {
  bool ok = true;
  std::uint32_t error = device::kErrorSuccess;
  std::vector<std::uint8_t> bytes;
  // SCSI reads: the transfer length the device reports; -1 means bytes.size().
  long transferLength = -1;
};

DeviceAnswer Failure(std::uint32_t error);
// A HID report: report ID 0, "R", the big-endian length of data, data.
DeviceAnswer ReportAnswer(const std::vector<std::uint8_t>& data);
// A report whose byte 1 is not the response marker (the key is still busy).
DeviceAnswer NotReadyReport();
// A SCSI read delivering "R", the big-endian length of data, data.
DeviceAnswer FrameAnswer(const std::vector<std::uint8_t>& data);

struct SentScsi {
  device::ScsiRequest request;  // as the transport issued it
  std::vector<std::uint8_t> data;  // the bytes given to the device (writes)
};

class ScriptedKeyDevice {
 public:
  device::DeviceApi Api();

  std::map<device::InterfaceClass, FakeClass> classes;
  std::uint32_t openError = device::kErrorAccessDenied;

  // Answers in call order; once a queue is empty its fallback answers.
  std::deque<std::uint32_t> setFeatureErrors;  // kErrorSuccess: accepted
  std::uint32_t setFeatureFallback = device::kErrorSuccess;
  std::deque<DeviceAnswer> featureReads;
  DeviceAnswer featureReadFallback = Failure(device::kErrorGenFailure);
  std::deque<std::uint32_t> writeReportErrors;
  std::deque<DeviceAnswer> inputReads;
  DeviceAnswer inputReadFallback = Failure(device::kErrorGenFailure);
  std::deque<std::uint32_t> scsiWriteErrors;
  std::deque<DeviceAnswer> scsiReads;
  DeviceAnswer scsiReadFallback = Failure(device::kErrorGenFailure);

  // What the transport did.
  std::vector<std::string> calls;  // e.g. "open <path> new", "close", "getFeature"
  std::vector<std::vector<std::uint8_t>> sentReports;
  std::vector<SentScsi> sentScsi;
  std::vector<std::uint32_t> sleeps;
  int openHandles = 0;

  // A clock that only the transport's waits move, the time of every
  // feature read, and a key that answers "not ready" until the clock
  // reaches featureReadyAtMs (the scripted feature reads follow).
  std::uint64_t nowMs = 0;
  std::vector<std::uint64_t> featureReadTimes;
  std::uint64_t featureReadyAtMs = 0;

 private:
  const FakeInterface* Find(const std::string& path) const;
  const FakeInterface* ByHandle(device::DeviceHandle handle) const;
  std::map<device::DeviceHandle, const FakeInterface*> handles_;
  device::DeviceHandle nextHandle_ = 100;
  std::uint32_t lastError_ = device::kErrorSuccess;

  friend struct ScriptedCalls;
};

}  // namespace transport_test
