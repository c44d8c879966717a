#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "keysim/client/KeysimClient.h"
#include "keysim/client/WireFormat.h"

namespace keysim::client {
namespace {

std::string Num(std::uint64_t value) { return std::to_string(value); }
std::string Handle(device::DeviceHandle handle) { return std::to_string(static_cast<long long>(handle)); }

bool ReadU32(const std::string& word, std::uint32_t* value) {
  std::uint64_t n = 0;
  if (!wire::Number(word, 0xFFFFFFFFu, &n)) return false;
  *value = static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace

DeviceClient::DeviceClient() {
  if (const char* scale = std::getenv("KEYSIM_SLEEP_SCALE")) {
    char* end = nullptr;
    double value = std::strtod(scale, &end);
    if (end != scale && *end == '\0') SetSleepScale(value);
  }
  if (const char* floor = std::getenv("KEYSIM_SLEEP_FLOOR_MS")) {
    std::uint32_t value = 0;
    if (ReadU32(floor, &value)) SetSleepFloor(value);
  }
}

bool DeviceClient::Connect(std::uint16_t port, const std::string& bench) {
  std::lock_guard<ClientMutex> lock(mutex_);
  return connection_.Open(port, "device", bench);
}

void DeviceClient::Disconnect() {
  std::lock_guard<ClientMutex> lock(mutex_);
  connection_.Close();
}

bool DeviceClient::Connected() const {
  std::lock_guard<ClientMutex> lock(mutex_);
  return connection_.IsOpen();
}

void DeviceClient::SetSleepScale(double scale) { sleepScale_ = scale < 0 ? 0 : scale > 10 ? 10 : scale; }

// "OK words..." or "ERR <win32 error>"; anything else, or a lost
// connection, counts as a general failure.
bool DeviceClient::Call(const std::string& line, std::vector<std::string>* words) {
  std::string reply;
  {
    std::lock_guard<ClientMutex> lock(mutex_);
    if (!connection_.IsOpen() || !connection_.Request(line, &reply)) return FailWith(device::kErrorGenFailure);
  }
  std::vector<std::string> all = wire::Words(reply);
  if (!all.empty() && all[0] == "OK") {
    if (words) words->assign(all.begin() + 1, all.end());
    return true;
  }
  std::uint32_t error = device::kErrorGenFailure;
  if (all.size() >= 2 && all[0] == "ERR" && ReadU32(all[1], &error) && error != 0) return FailWith(error);
  return FailWith(device::kErrorGenFailure);
}

device::InterfaceSet DeviceClient::GetInterfaceSet(device::InterfaceClass interfaceClass) {
  std::vector<std::string> w;
  if (!Call("LIST " + Num(static_cast<std::uint32_t>(interfaceClass)), &w)) return nullptr;
  // setError failIndex failError destroyFails count paths...
  InterfaceSnapshot snapshot;
  std::uint32_t destroyFails = 0, count = 0;
  std::int64_t index = 0;
  if (w.size() < 5 || !ReadU32(w[0], &snapshot.setError) || !wire::SignedNumber(w[1], &index) ||
      !ReadU32(w[2], &snapshot.failError) || !ReadU32(w[3], &destroyFails) || !ReadU32(w[4], &count) ||
      w.size() != 5 + static_cast<std::size_t>(count)) {
    FailWith(device::kErrorGenFailure);
    return nullptr;
  }
  snapshot.failIndex = index < 0 ? -1 : static_cast<int>(index);
  snapshot.destroyFails = destroyFails != 0;
  snapshot.paths.assign(w.begin() + 5, w.end());
  return sets_.Add(std::move(snapshot));
}

std::uint32_t DeviceClient::EnumInterface(device::InterfaceSet set, std::uint32_t index, char* path,
                                          std::size_t capacity) {
  return sets_.Enumerate(set, index, path, capacity);
}

bool DeviceClient::DestroyInterfaceSet(device::InterfaceSet set) { return sets_.Destroy(set); }

device::DeviceHandle DeviceClient::Open(const char* path, device::CreationDisposition disposition) {
  if (path == nullptr || !wire::ValidPathWord(path)) {
    FailWith(device::kErrorFileNotFound);
    return device::kInvalidDevice;
  }
  std::vector<std::string> w;
  if (!Call("OPEN " + Num(static_cast<std::uint32_t>(disposition)) + " " + path, &w)) return device::kInvalidDevice;
  std::int64_t handle = 0;
  if (w.size() != 1 || !wire::SignedNumber(w[0], &handle) || handle < 0) {
    FailWith(device::kErrorGenFailure);
    return device::kInvalidDevice;
  }
  return static_cast<device::DeviceHandle>(handle);
}

void DeviceClient::Close(device::DeviceHandle handle) { Call("CLOSE " + Handle(handle), nullptr); }

bool DeviceClient::GetHidAttributes(device::DeviceHandle handle, device::HidAttributes* attributes) {
  std::vector<std::string> w;
  std::uint32_t v[3];
  if (!Call("ATTR " + Handle(handle), &w)) return false;
  if (w.size() != 3 || !ReadU32(w[0], &v[0]) || !ReadU32(w[1], &v[1]) || !ReadU32(w[2], &v[2]))
    return FailWith(device::kErrorGenFailure);
  attributes->vendorId = static_cast<std::uint16_t>(v[0]);
  attributes->productId = static_cast<std::uint16_t>(v[1]);
  attributes->versionNumber = static_cast<std::uint16_t>(v[2]);
  return true;
}

bool DeviceClient::GetHidCaps(device::DeviceHandle handle, device::HidCaps* caps) {
  std::vector<std::string> w;
  std::uint32_t v[3];
  if (!Call("CAPS " + Handle(handle), &w)) return false;
  if (w.size() != 3 || !ReadU32(w[0], &v[0]) || !ReadU32(w[1], &v[1]) || !ReadU32(w[2], &v[2]))
    return FailWith(device::kErrorGenFailure);
  caps->inputReportLength = static_cast<std::uint16_t>(v[0]);
  caps->outputReportLength = static_cast<std::uint16_t>(v[1]);
  caps->featureReportLength = static_cast<std::uint16_t>(v[2]);
  return true;
}

bool DeviceClient::SetFeature(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length) {
  if (report == nullptr || length == 0 || length > wire::kMaxTransferLength) return FailWith(device::kErrorGenFailure);
  return Call("SETF " + Handle(handle) + " " + wire::Hex(report, length), nullptr);
}

bool DeviceClient::WriteReport(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length) {
  if (report == nullptr || length == 0 || length > wire::kMaxTransferLength) return FailWith(device::kErrorGenFailure);
  return Call("WRITE " + Handle(handle) + " " + wire::Hex(report, length), nullptr);
}

bool DeviceClient::GetFeature(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length) {
  if (report == nullptr || length == 0 || length > wire::kMaxTransferLength) return FailWith(device::kErrorGenFailure);
  std::vector<std::string> w;
  std::vector<std::uint8_t> bytes;
  if (!Call("GETF " + Handle(handle) + " " + Num(length), &w)) return false;
  if (w.size() != 1 || !wire::Unhex(w[0], &bytes) || bytes.size() != length) return FailWith(device::kErrorGenFailure);
  std::memcpy(report, bytes.data(), length);
  return true;
}

bool DeviceClient::ReadReport(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length,
                              std::uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (report == nullptr || length == 0 || length > wire::kMaxTransferLength) return FailWith(device::kErrorGenFailure);
  std::vector<std::string> w;
  std::vector<std::uint8_t> bytes;
  std::uint32_t count = 0;
  if (!Call("READ " + Handle(handle) + " " + Num(length), &w)) return false;
  if (w.size() != 2 || !ReadU32(w[0], &count) || !wire::Unhex(w[1], &bytes) || count > length || bytes.size() != count)
    return FailWith(device::kErrorGenFailure);
  std::memcpy(report, bytes.data(), count);
  if (bytesRead) *bytesRead = count;
  return true;
}

// The request's fields travel as words; the daemon answers the transfer
// length, the data read (DataIn 1) and the sense area.
bool DeviceClient::ScsiPassThrough(device::DeviceHandle handle, device::ScsiRequest* request) {
  if (request == nullptr || request->dataTransferLength > wire::kMaxTransferLength ||
      (request->dataTransferLength != 0 && request->dataBuffer == nullptr))
    return FailWith(device::kErrorGenFailure);
  std::string line = "SCSI " + Handle(handle) + " " + Num(request->pathId) + " " + Num(request->targetId) + " " +
                     Num(request->lun) + " " + Num(request->cdbLength) + " " + Num(request->senseInfoLength) + " " +
                     Num(request->dataIn) + " " + Num(request->dataTransferLength) + " " +
                     Num(request->timeOutValue) + " " + wire::Hex(request->cdb, sizeof request->cdb) + " " +
                     (request->dataIn ? std::string("-") : wire::Hex(request->dataBuffer, request->dataTransferLength));
  std::string reply;
  {
    std::lock_guard<ClientMutex> lock(mutex_);
    if (!connection_.IsOpen() || !connection_.Request(line, &reply)) return FailWith(device::kErrorGenFailure);
  }
  std::vector<std::string> w = wire::Words(reply);
  std::vector<std::uint8_t> sense;
  if (w.size() == 3 && w[0] == "ERR") {
    std::uint32_t error = device::kErrorGenFailure;
    ReadU32(w[1], &error);
    if (wire::Unhex(w[2], &sense) && sense.size() == sizeof request->sense)
      std::memcpy(request->sense, sense.data(), sense.size());
    return FailWith(error == 0 ? device::kErrorGenFailure : error);
  }
  std::uint32_t moved = 0;
  std::vector<std::uint8_t> data;
  if (w.size() != 4 || w[0] != "OK" || !ReadU32(w[1], &moved) || !wire::Unhex(w[2], &data) ||
      !wire::Unhex(w[3], &sense) || sense.size() != sizeof request->sense || moved > request->dataTransferLength)
    return FailWith(device::kErrorGenFailure);
  if (request->dataIn) {
    if (data.size() != moved) return FailWith(device::kErrorGenFailure);
    if (moved) std::memcpy(request->dataBuffer, data.data(), moved);
  }
  request->dataTransferLength = moved;
  std::memcpy(request->sense, sense.data(), sense.size());
  return true;
}

std::uint32_t DeviceClient::LastError() const { return LastDeviceError(); }

void DeviceClient::SetSleepFloor(std::uint32_t milliseconds) { sleepFloorMs_ = std::min<std::uint32_t>(milliseconds, 1000); }

void DeviceClient::SleepMs(std::uint32_t milliseconds) {
  auto scaled = static_cast<std::int64_t>(std::max(milliseconds, sleepFloorMs_) * sleepScale_);
  if (scaled > 0) std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
}

}  // namespace keysim::client
