#include "ScriptedKeyDevice.h"

#include <algorithm>
#include <cstring>

namespace transport_test {

using device::DeviceHandle;
using device::InterfaceClass;

DeviceAnswer Failure(std::uint32_t error) {
  DeviceAnswer answer;
  answer.ok = false;
  answer.error = error;
  return answer;
}

DeviceAnswer ReportAnswer(const std::vector<std::uint8_t>& data) {
  DeviceAnswer answer;
  answer.bytes = {0x00, 0x52, static_cast<std::uint8_t>(data.size() >> 8),
                  static_cast<std::uint8_t>(data.size() & 0xFF)};
  answer.bytes.insert(answer.bytes.end(), data.begin(), data.end());
  return answer;
}

DeviceAnswer NotReadyReport() {
  DeviceAnswer answer;
  answer.bytes = {0x00, 0x00, 0x00, 0x02, 0x90, 0x00};
  return answer;
}

DeviceAnswer FrameAnswer(const std::vector<std::uint8_t>& data) {
  DeviceAnswer answer;
  answer.bytes = {0x52, static_cast<std::uint8_t>(data.size() >> 8),
                  static_cast<std::uint8_t>(data.size() & 0xFF)};
  answer.bytes.insert(answer.bytes.end(), data.begin(), data.end());
  return answer;
}

namespace {
template <typename T>
T Next(std::deque<T>& queue, const T& fallback) {
  if (queue.empty()) return fallback;
  T value = queue.front();
  queue.pop_front();
  return value;
}

// Copies an answer into a device buffer; reports the bytes delivered.
std::uint32_t Deliver(const DeviceAnswer& answer, std::uint8_t* buffer, std::uint32_t length) {
  const std::uint32_t count =
      std::min<std::uint32_t>(length, static_cast<std::uint32_t>(answer.bytes.size()));
  if (count > 0) std::memcpy(buffer, answer.bytes.data(), count);
  return count;
}
}  // namespace

const FakeInterface* ScriptedKeyDevice::Find(const std::string& path) const {
  for (const auto& [interfaceClass, fakeClass] : classes)
    for (const FakeInterface& fake : fakeClass.interfaces)
      if (fake.path == path) return &fake;
  return nullptr;
}

const FakeInterface* ScriptedKeyDevice::ByHandle(DeviceHandle handle) const {
  auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : found->second;
}

struct ScriptedCalls {
  static ScriptedKeyDevice& Self(void* context) { return *static_cast<ScriptedKeyDevice*>(context); }

  static device::InterfaceSet GetInterfaceSet(void* context, InterfaceClass interfaceClass) {
    ScriptedKeyDevice& self = Self(context);
    auto found = self.classes.find(interfaceClass);
    if (found == self.classes.end() || !found->second.setAvailable) return nullptr;
    return &found->second;
  }

  static std::uint32_t EnumInterface(void*, device::InterfaceSet set, std::uint32_t index,
                                     char* path, std::size_t capacity) {
    const FakeClass& fakeClass = *static_cast<const FakeClass*>(set);
    if (index == fakeClass.walkErrorIndex) return fakeClass.walkError;
    if (index >= fakeClass.interfaces.size()) return device::kErrorNoMoreItems;
    const std::string& member = fakeClass.interfaces[index].path;
    if (member.size() + 1 > capacity) return device::kErrorInsufficientBuffer;
    std::memcpy(path, member.c_str(), member.size() + 1);
    return device::kErrorSuccess;
  }

  static bool DestroyInterfaceSet(void*, device::InterfaceSet set) {
    return !static_cast<const FakeClass*>(set)->destroyFails;
  }

  static DeviceHandle Open(void* context, const char* path,
                           device::CreationDisposition disposition) {
    ScriptedKeyDevice& self = Self(context);
    self.calls.push_back(std::string("open ") + path +
                         (disposition == device::CreationDisposition::CreateNew ? " new"
                                                                                : " existing"));
    const FakeInterface* fake = self.Find(path);
    if (!fake || !fake->openable) {
      self.lastError_ = fake ? self.openError : device::kErrorFileNotFound;
      return device::kInvalidDevice;
    }
    const DeviceHandle handle = self.nextHandle_++;
    self.handles_[handle] = fake;
    ++self.openHandles;
    return handle;
  }

  static void Close(void* context, DeviceHandle handle) {
    ScriptedKeyDevice& self = Self(context);
    self.calls.push_back("close");
    if (self.handles_.erase(handle)) --self.openHandles;
  }

  static bool GetHidAttributes(void* context, DeviceHandle handle,
                               device::HidAttributes* attributes) {
    const FakeInterface* fake = Self(context).ByHandle(handle);
    if (!fake) return false;
    *attributes = {fake->vendorId, fake->productId, 0x0100};
    return true;
  }

  static bool GetHidCaps(void* context, DeviceHandle handle, device::HidCaps* caps) {
    const FakeInterface* fake = Self(context).ByHandle(handle);
    if (!fake || !fake->capsReadable) return false;
    *caps = fake->caps;
    return true;
  }

  static bool SetFeature(void* context, DeviceHandle, const std::uint8_t* report,
                         std::uint32_t length) {
    ScriptedKeyDevice& self = Self(context);
    self.calls.push_back("setFeature");
    self.sentReports.emplace_back(report, report + length);
    self.lastError_ = Next(self.setFeatureErrors, self.setFeatureFallback);
    return self.lastError_ == device::kErrorSuccess;
  }

  static bool GetFeature(void* context, DeviceHandle, std::uint8_t* report,
                         std::uint32_t length) {
    ScriptedKeyDevice& self = Self(context);
    self.calls.push_back("getFeature");
    self.featureReadTimes.push_back(self.nowMs);
    const DeviceAnswer answer = self.nowMs < self.featureReadyAtMs
                                    ? NotReadyReport()
                                    : Next(self.featureReads, self.featureReadFallback);
    self.lastError_ = answer.error;
    if (answer.ok) Deliver(answer, report, length);
    return answer.ok;
  }

  static bool WriteReport(void* context, DeviceHandle, const std::uint8_t* report,
                          std::uint32_t length) {
    ScriptedKeyDevice& self = Self(context);
    self.calls.push_back("writeReport");
    self.sentReports.emplace_back(report, report + length);
    self.lastError_ = Next(self.writeReportErrors, device::kErrorSuccess);
    return self.lastError_ == device::kErrorSuccess;
  }

  static bool ReadReport(void* context, DeviceHandle, std::uint8_t* report, std::uint32_t length,
                         std::uint32_t* bytesRead) {
    ScriptedKeyDevice& self = Self(context);
    self.calls.push_back("readReport");
    const DeviceAnswer answer = Next(self.inputReads, self.inputReadFallback);
    self.lastError_ = answer.error;
    *bytesRead = answer.ok ? Deliver(answer, report, length) : 0;
    return answer.ok;
  }

  static bool ScsiPassThrough(void* context, DeviceHandle, device::ScsiRequest* request) {
    ScriptedKeyDevice& self = Self(context);
    SentScsi sent{*request, {}};
    if (request->dataIn == 0)
      sent.data.assign(request->dataBuffer, request->dataBuffer + request->dataTransferLength);
    self.sentScsi.push_back(sent);
    if (request->dataIn == 0) {
      self.calls.push_back("scsi write");
      self.lastError_ = Next(self.scsiWriteErrors, device::kErrorSuccess);
      return self.lastError_ == device::kErrorSuccess;
    }
    self.calls.push_back("scsi read");
    const DeviceAnswer answer = Next(self.scsiReads, self.scsiReadFallback);
    self.lastError_ = answer.error;
    if (!answer.ok) return false;
    Deliver(answer, request->dataBuffer, request->dataTransferLength);
    request->dataTransferLength = answer.transferLength >= 0
                                      ? static_cast<std::uint32_t>(answer.transferLength)
                                      : static_cast<std::uint32_t>(answer.bytes.size());
    return true;
  }

  static std::uint32_t LastError(void* context) { return Self(context).lastError_; }

  static void SleepMs(void* context, std::uint32_t milliseconds) {
    Self(context).sleeps.push_back(milliseconds);
    Self(context).nowMs += milliseconds;
  }
};

device::DeviceApi ScriptedKeyDevice::Api() {
  device::DeviceApi api{};
  api.context = this;
  api.getInterfaceSet = ScriptedCalls::GetInterfaceSet;
  api.enumInterface = ScriptedCalls::EnumInterface;
  api.destroyInterfaceSet = ScriptedCalls::DestroyInterfaceSet;
  api.open = ScriptedCalls::Open;
  api.close = ScriptedCalls::Close;
  api.getHidAttributes = ScriptedCalls::GetHidAttributes;
  api.getHidCaps = ScriptedCalls::GetHidCaps;
  api.setFeature = ScriptedCalls::SetFeature;
  api.getFeature = ScriptedCalls::GetFeature;
  api.writeReport = ScriptedCalls::WriteReport;
  api.readReport = ScriptedCalls::ReadReport;
  api.scsiPassThrough = ScriptedCalls::ScsiPassThrough;
  api.lastError = ScriptedCalls::LastError;
  api.sleepMs = ScriptedCalls::SleepMs;
  return api;
}

}  // namespace transport_test
