#include "keysim/client/WireFormat.h"
#include "keysim/daemon/Channels.h"

namespace keysim::daemon {
namespace {

std::string Err(std::uint32_t error) { return "ERR " + std::to_string(error); }
const std::string kBadRequest = Err(device::kErrorGenFailure);

bool U32(const std::string& word, std::uint32_t max, std::uint32_t* value) {
  std::uint64_t n = 0;
  if (!wire::Number(word, max, &n)) return false;
  *value = static_cast<std::uint32_t>(n);
  return true;
}

bool HandleWord(const std::string& word, device::DeviceHandle* handle) {
  std::int64_t n = 0;
  if (!wire::SignedNumber(word, &n)) return false;
  *handle = static_cast<device::DeviceHandle>(n);
  return true;
}

std::string SenseHex(const device::ScsiRequest& request) { return wire::Hex(request.sense, sizeof request.sense); }

}  // namespace

std::string DeviceChannel::Handle(const std::vector<std::string>& w) {
  if (w.empty()) return kBadRequest;
  const std::string& verb = w[0];
  std::uint32_t error = 0;
  device::DeviceHandle handle = device::kInvalidDevice;
  if (verb == "LIST" && w.size() == 2) {
    std::uint32_t interfaceClass = 0;
    if (!U32(w[1], 2, &interfaceClass)) return kBadRequest;
    InterfaceSnapshot s = port_.ListInterfaces(static_cast<device::InterfaceClass>(interfaceClass));
    std::string reply = "OK " + std::to_string(s.setError) + " " + std::to_string(s.failIndex) + " " +
                        std::to_string(s.failError) + " " + (s.destroyFails ? "1" : "0") + " " +
                        std::to_string(s.paths.size());
    for (const std::string& path : s.paths) reply += " " + path;
    return reply;
  }
  if (verb == "OPEN" && w.size() == 3) {
    std::uint32_t disposition = 0;
    if (!U32(w[1], 1, &disposition)) return kBadRequest;
    handle = port_.Open(w[2].c_str(), static_cast<device::CreationDisposition>(disposition), &error);
    return handle == device::kInvalidDevice ? Err(error) : "OK " + std::to_string(static_cast<long long>(handle));
  }
  if (w.size() < 2 || !HandleWord(w[1], &handle)) return kBadRequest;
  if (verb == "CLOSE" && w.size() == 2) {
    port_.Close(handle);
    return "OK";
  }
  if (verb == "ATTR" && w.size() == 2) {
    device::HidAttributes a{};
    if (!port_.GetHidAttributes(handle, &a, &error)) return Err(error);
    return "OK " + std::to_string(a.vendorId) + " " + std::to_string(a.productId) + " " + std::to_string(a.versionNumber);
  }
  if (verb == "CAPS" && w.size() == 2) {
    device::HidCaps c{};
    if (!port_.GetHidCaps(handle, &c, &error)) return Err(error);
    return "OK " + std::to_string(c.inputReportLength) + " " + std::to_string(c.outputReportLength) + " " +
           std::to_string(c.featureReportLength);
  }
  if ((verb == "SETF" || verb == "WRITE") && w.size() == 3) {
    std::vector<std::uint8_t> report;
    if (!wire::Unhex(w[2], &report) || report.empty() || report.size() > wire::kMaxTransferLength) return kBadRequest;
    auto length = static_cast<std::uint32_t>(report.size());
    bool ok = verb == "SETF" ? port_.SetFeature(handle, report.data(), length, &error)
                             : port_.WriteReport(handle, report.data(), length, &error);
    return ok ? "OK" : Err(error);
  }
  if ((verb == "GETF" || verb == "READ") && w.size() == 3) {
    std::uint32_t length = 0;
    if (!U32(w[2], wire::kMaxTransferLength, &length) || length == 0) return kBadRequest;
    std::vector<std::uint8_t> report(length, 0);
    if (verb == "GETF") {
      if (!port_.GetFeature(handle, report.data(), length, &error)) return Err(error);
      return "OK " + wire::Hex(report.data(), length);
    }
    std::uint32_t got = 0;
    if (!port_.ReadReport(handle, report.data(), length, &got, &error)) return Err(error);
    return "OK " + std::to_string(got) + " " + wire::Hex(report.data(), got);
  }
  if (verb == "SCSI" && w.size() == 12) {
    device::ScsiRequest request{};
    std::uint32_t v[8];
    const std::uint32_t limits[8] = {255, 255, 255, 16, 32, 1, wire::kMaxTransferLength, 0xFFFFFFFFu};
    for (int i = 0; i < 8; ++i)
      if (!U32(w[2 + i], limits[i], &v[i])) return kBadRequest;
    request.pathId = static_cast<std::uint8_t>(v[0]);
    request.targetId = static_cast<std::uint8_t>(v[1]);
    request.lun = static_cast<std::uint8_t>(v[2]);
    request.cdbLength = static_cast<std::uint8_t>(v[3]);
    request.senseInfoLength = static_cast<std::uint8_t>(v[4]);
    request.dataIn = static_cast<std::uint8_t>(v[5]);
    request.dataTransferLength = v[6];
    request.timeOutValue = v[7];
    std::vector<std::uint8_t> cdb;
    std::vector<std::uint8_t> data;
    if (!wire::Unhex(w[10], &cdb) || cdb.size() != sizeof request.cdb || !wire::Unhex(w[11], &data)) return kBadRequest;
    std::copy(cdb.begin(), cdb.end(), request.cdb);
    if (request.dataIn) {
      data.assign(request.dataTransferLength, 0);
    } else if (data.size() != request.dataTransferLength) {
      return kBadRequest;
    }
    request.dataBuffer = data.empty() ? nullptr : data.data();
    if (!port_.ScsiPassThrough(handle, &request, &error)) return Err(error) + " " + SenseHex(request);
    std::string moved = request.dataIn ? wire::Hex(data.data(), request.dataTransferLength) : std::string("-");
    return "OK " + std::to_string(request.dataTransferLength) + " " + moved + " " + SenseHex(request);
  }
  return kBadRequest;
}

}  // namespace keysim::daemon
