// A minimal host for the device calls, written from the frame rules: it
// frames a command, sends it the way each transport does and unframes the
// answer. Used against the in-process table and the daemon's client alike.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "keydevice/device/DeviceApi.h"

namespace host {

using Bytes = std::vector<std::uint8_t>;

inline Bytes FromHex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string ToHex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

inline std::vector<std::uint8_t> CommandFrame(const std::string& hex) {
  Bytes command = FromHex(hex);
  std::vector<std::uint8_t> frame{0x43, static_cast<std::uint8_t>(command.size() >> 8),
                                  static_cast<std::uint8_t>(command.size() & 0xFF)};
  frame.insert(frame.end(), command.begin(), command.end());
  return frame;
}

inline std::vector<std::string> Paths(const device::DeviceApi& api, device::InterfaceClass interfaceClass) {
  std::vector<std::string> paths;
  device::InterfaceSet set = api.getInterfaceSet(api.context, interfaceClass);
  if (set == nullptr) return paths;
  char path[512];
  for (std::uint32_t i = 0; i < 100; ++i) {
    if (api.enumInterface(api.context, set, i, path, sizeof path) != device::kErrorSuccess) break;
    paths.push_back(path);
  }
  api.destroyInterfaceSet(api.context, set);
  return paths;
}

struct Result {
  bool ok = false;
  std::string answer;  // response bytes after the frame header, hex
  int reads = 0;       // feature reads until "R"
};

// Feature-report mode: one set, then gets until byte 1 is "R" (at most
// maxReads).
inline Result FeatureExchange(const device::DeviceApi& api, device::DeviceHandle handle, std::uint16_t reportLength,
                              const std::string& hex, int maxReads = 201) {
  Result result;
  std::vector<std::uint8_t> report(reportLength, 0);
  std::vector<std::uint8_t> frame = CommandFrame(hex);
  std::memcpy(report.data() + 1, frame.data(), frame.size());
  if (!api.setFeature(api.context, handle, report.data(), reportLength)) return result;
  for (int i = 0; i < maxReads; ++i) {
    std::vector<std::uint8_t> in(reportLength, 0xEE);
    ++result.reads;
    if (!api.getFeature(api.context, handle, in.data(), reportLength)) return result;
    if (in[1] == 0x52) {
      std::size_t length = static_cast<std::size_t>(in[2] << 8 | in[3]);
      if (length + 4 > reportLength) return result;
      result.answer = ToHex(Bytes(in.begin() + 4, in.begin() + 4 + length));
      result.ok = true;
      return result;
    }
  }
  return result;
}

inline Result ReportExchange(const device::DeviceApi& api, device::DeviceHandle handle, std::uint16_t reportLength,
                             const std::string& hex) {
  Result result;
  std::vector<std::uint8_t> report(reportLength, 0);
  std::vector<std::uint8_t> frame = CommandFrame(hex);
  std::memcpy(report.data() + 1, frame.data(), frame.size());
  if (!api.writeReport(api.context, handle, report.data(), reportLength)) return result;
  std::vector<std::uint8_t> in(reportLength, 0xEE);
  std::uint32_t got = 0;
  if (!api.readReport(api.context, handle, in.data(), reportLength, &got) || in[1] != 0x52) return result;
  std::size_t length = static_cast<std::size_t>(in[2] << 8 | in[3]);
  result.answer = ToHex(Bytes(in.begin() + 4, in.begin() + 4 + length));
  result.ok = true;
  return result;
}

inline device::ScsiRequest Request(bool read, std::uint8_t* buffer, std::uint32_t length) {
  device::ScsiRequest request{};
  request.targetId = 1;
  request.cdbLength = 16;
  request.senseInfoLength = 16;
  request.dataIn = read ? 1 : 0;
  request.dataTransferLength = length;
  request.timeOutValue = 300;
  request.dataBuffer = buffer;
  request.cdb[0] = 0xFA;
  request.cdb[1] = read ? 0x08 : 0x3A;
  return request;
}

// Write phase, then one read of 512 bytes; *delivered gets the raw bytes.
inline bool ScsiExchange(const device::DeviceApi& api, device::DeviceHandle handle, const std::string& hex,
                         std::vector<std::uint8_t>* delivered) {
  std::vector<std::uint8_t> frame = CommandFrame(hex);
  device::ScsiRequest write = Request(false, frame.data(), static_cast<std::uint32_t>(frame.size()));
  if (!api.scsiPassThrough(api.context, handle, &write)) return false;
  std::vector<std::uint8_t> buffer(512, 0);
  device::ScsiRequest read = Request(true, buffer.data(), 512);
  if (!api.scsiPassThrough(api.context, handle, &read)) return false;
  delivered->assign(buffer.begin(), buffer.begin() + read.dataTransferLength);
  return true;
}

inline bool ScsiRead(const device::DeviceApi& api, device::DeviceHandle handle, std::vector<std::uint8_t>* delivered) {
  std::vector<std::uint8_t> buffer(512, 0);
  device::ScsiRequest read = Request(true, buffer.data(), 512);
  if (!api.scsiPassThrough(api.context, handle, &read)) return false;
  delivered->assign(buffer.begin(), buffer.begin() + read.dataTransferLength);
  return true;
}

}  // namespace host
