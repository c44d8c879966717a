#include "keydevice/apdu/MSP.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/transport/CTSPBot.h"
#include "keydevice/transport/THidTSP.h"
#include "keydevice/transport/TTSP.h"

namespace keydevice {
namespace {

// Each transport's paths before they are named; generous for the 20 keys
// the layers above can list.
constexpr std::size_t kEnumWorkCapacity = 8192;

// The last two characters of a key name as a transport type; -1 when they
// are not two decimal digits.
int TransportTypeOf(const char* suffix) {
  if (suffix[0] < '0' || suffix[0] > '9' || suffix[1] < '0' || suffix[1] > '9') return -1;
  return (suffix[0] - '0') * 10 + (suffix[1] - '0');
}

}  // namespace

MSP::MSP(const device::DeviceApi& api) {
  auto* bot = new (std::nothrow) transport::CTSPBot(api);
  if (bot) bot->Init();
  auto* hid = new (std::nothrow) transport::THidTSP(api);
  if (hid) hid->Init();
  transports_[0] = bot;
  transports_[1] = hid;
}

MSP::MSP(transport::TTSP* const* transports, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i < kTransportSlots)
      transports_[i] = transports[i];
    else
      delete transports[i];
  }
}

MSP::~MSP() {
  for (transport::TTSP*& slot : transports_) {
    delete slot;
    slot = nullptr;
  }
}

std::uint32_t MSP::EnumKey(char* output, std::size_t capacity) {
  if (!output || capacity == 0) return 0;
  std::size_t used = 0;
  std::uint32_t count = 0;
  char paths[kEnumWorkCapacity];
  for (transport::TTSP* tsp : transports_) {
    if (!tsp) continue;
    std::memset(paths, 0, sizeof paths);
    const std::uint32_t found = tsp->EnumDevice(paths, sizeof paths);
    const char* path = paths;
    for (std::uint32_t i = 0; i < found; ++i) {
      const std::size_t pathLength = strnlen(path, sizeof paths - (path - paths));
      if (path + pathLength >= paths + sizeof paths) return count;
      const std::size_t nameLength = pathLength + kKeyNameSuffixLength;
      if (nameLength + 1 > capacity - used) return count;
      std::memcpy(output + used, path, pathLength);
      std::snprintf(output + used + pathLength, kKeyNameSuffixLength + 1, "%02u",
                    static_cast<unsigned>(tsp->tspType % 100));
      used += nameLength + 1;
      ++count;
      path += pathLength + 1;
    }
  }
  return count;
}

KeyHandle* MSP::OpenKey(const char* name) {
  if (!name) return nullptr;
  const std::size_t length = strnlen(name, kMaxKeyNameLength + 1);
  if (length <= kKeyNameSuffixLength || length > kMaxKeyNameLength) return nullptr;
  const std::size_t pathLength = length - kKeyNameSuffixLength;
  const int type = TransportTypeOf(name + pathLength);
  if (type < 0) return nullptr;

  transport::TTSP* tsp = nullptr;
  for (transport::TTSP* candidate : transports_) {
    if (candidate && candidate->tspType == static_cast<std::uint32_t>(type)) {
      tsp = candidate;
      break;
    }
  }
  if (!tsp) return nullptr;

  char path[kDevicePathCapacity] = {};
  std::memcpy(path, name, pathLength);
  transport::TspDevice* opened = tsp->OpenDevice(path);
  if (!opened) return nullptr;
  auto* key = new (std::nothrow) KeyHandle;
  if (!key) {
    tsp->CloseDevice(opened);
    return nullptr;
  }
  key->device = opened;
  key->transport = tsp;
  std::memcpy(key->devicePath, path, sizeof path);
  key->smState = SM_UNSUPPORTED;
  return key;
}

void MSP::CloseKey(KeyHandle* key) {
  if (!key) return;
  if (key->transport) key->transport->CloseDevice(key->device);
  delete key;
}

}  // namespace keydevice
