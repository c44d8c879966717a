#include "keydevice/transport/CTSPBot.h"

#include <cctype>
#include <cstring>
#include <new>

#include "common/Log.h"
#include "keydevice/transport/DevicePathList.h"
#include "keydevice/transport/KeyDeviceIds.h"
#include "keydevice/transport/ScopedWipe.h"

namespace transport {

namespace {
constexpr unsigned kLog = zklog::kLevelTransport;

bool ContainsMakerName(const char* path) {
  const std::size_t nameLength = sizeof kMakerNameInPath - 1;
  const std::size_t pathLength = std::strlen(path);
  for (std::size_t start = 0; start + nameLength <= pathLength; ++start) {
    std::size_t matched = 0;
    while (matched < nameLength &&
           std::toupper(static_cast<unsigned char>(path[start + matched])) ==
               std::toupper(static_cast<unsigned char>(kMakerNameInPath[matched])))
      ++matched;
    if (matched == nameLength) return true;
  }
  return false;
}

device::ScsiRequest FrameRequest(std::uint8_t frameCode, std::uint8_t dataIn,
                                 std::uint8_t* buffer, std::uint32_t transferLength) {
  device::ScsiRequest request{};
  request.pathId = 0;
  request.targetId = CTSPBot::kTargetId;
  request.lun = 0;
  request.cdbLength = CTSPBot::kCdbLength;
  request.senseInfoLength = CTSPBot::kSenseInfoLength;
  request.dataIn = dataIn;
  request.dataTransferLength = transferLength;
  request.timeOutValue = CTSPBot::kTimeOutSeconds;
  request.dataBuffer = buffer;
  request.cdb[0] = CTSPBot::kVendorOpcode;
  request.cdb[1] = frameCode;
  return request;
}

bool IsWellFormedFrame(const std::uint8_t* frame, std::uint32_t transferLength) {
  return transferLength >= 5 && transferLength <= CTSPBot::kReadTransferLength &&
         frame[0] == kResponseMarker && ClaimedResponseFrameLength(frame) == transferLength;
}
}  // namespace

CTSPBot::CTSPBot(const device::DeviceApi& api) : TTSP(kType), api_(api) {}

bool CTSPBot::Init() { return true; }

void CTSPBot::Uninit() {}

std::uint32_t CTSPBot::EnumDevice(char* output, std::size_t capacity) {
  WriteLog(kLog, "[CTSPBot::EnumDevice");
  DevicePathList list(output, capacity);
  bool full = false;
  EnumerateClass(device::InterfaceClass::Disk, list, &full);
  if (!full) EnumerateClass(device::InterfaceClass::CdRom, list, &full);
  WriteLog(kLog, "return value=0x%08x,CTSPBot::EnumDevice]", list.count());
  return list.count();
}

void CTSPBot::EnumerateClass(device::InterfaceClass interfaceClass, DevicePathList& list,
                             bool* full) {
  device::InterfaceSet set = api_.getInterfaceSet(api_.context, interfaceClass);
  if (!set) return;
  const DevicePathList::Mark start = list.Position();
  char path[kDevicePathCapacity];
  for (std::uint32_t index = 0;; ++index) {
    const std::uint32_t error = api_.enumInterface(api_.context, set, index, path, sizeof path);
    if (error == device::kErrorInsufficientBuffer) continue;
    if (error != device::kErrorSuccess) break;
    // The device is not opened: the vendor part of its path names the maker.
    if (ContainsMakerName(path) && !list.Append(path)) {
      *full = true;
      break;
    }
  }
  // A class whose set cannot be released contributes nothing; its paths are
  // taken back so that the count and the listed paths stay in step.
  if (!api_.destroyInterfaceSet(api_.context, set)) list.Rewind(start);
}

TspDevice* CTSPBot::OpenDevice(const char* devicePath) {
  WriteLog(kLog, "[CTSPBot::OpenDevice");
  if (!devicePath || std::strlen(devicePath) >= kDevicePathCapacity) {
    WriteLog(kLog, "* device path length=0x%zx unsupported",
             devicePath ? std::strlen(devicePath) : 0);
    return nullptr;
  }
  const device::DeviceHandle handle =
      api_.open(api_.context, devicePath, device::CreationDisposition::CreateNew);
  if (handle == device::kInvalidDevice) {
    WriteLog(kLog, "CreateFile=INVALID_HANDLE_VALUE, LastError=0x%x",
             api_.lastError(api_.context));
    return nullptr;
  }
  BotDevice* bot = new (std::nothrow) BotDevice;
  if (!bot) {
    api_.close(api_.context, handle);
    return nullptr;
  }
  bot->handle = handle;
  std::memcpy(bot->devicePath, devicePath, std::strlen(devicePath) + 1);
  WriteLog(kLog, "CTSPBot::OpenDevice]");
  return bot;
}

void CTSPBot::CloseDevice(TspDevice* device) {
  if (!device) return;
  WriteLog(kLog, "[TBotUTSP::CloseDevice");
  api_.close(api_.context, device->handle);
  device->handle = device::kInvalidDevice;
  delete static_cast<BotDevice*>(device);
  WriteLog(kLog, "TBotUTSP::CloseDevice]");
}

std::int32_t CTSPBot::SendCmd(TspDevice* device, const std::uint8_t* command, std::uint32_t length,
                              std::uint8_t* response, std::size_t responseCapacity) {
  BotDevice* bot = static_cast<BotDevice*>(device);
  if (!bot || (!command && length > 0) || !response) return -1;

  // Pass-through data buffers must meet the adapter's alignment.
  alignas(16) std::uint8_t commandFrame[kCommandFrameCapacity];
  ScopedWipe wipeCommand(commandFrame, sizeof commandFrame);
  const std::size_t commandLength = BuildCommandFrame(command, length, commandFrame);
  device::ScsiRequest write = FrameRequest(kWriteFrameCode, 0, commandFrame,
                                           static_cast<std::uint32_t>(commandLength));
  if (!api_.scsiPassThrough(api_.context, bot->handle, &write)) {
    WriteLog(kLog, "DeviceIoControl=%08x", api_.lastError(api_.context));
    WriteLog(kLog, "SendCmd_BotU(WRITEBUF_FLG)=false");
    return -1;
  }

  alignas(16) std::uint8_t responseFrame[kResponseFrameCapacity];
  ScopedWipe wipeResponse(responseFrame, sizeof responseFrame);
  std::size_t frameLength = 0;
  if (!ReadFrame(*bot, responseFrame, &frameLength)) {
    WriteLog(kLog, "SendCmd_BotU(READBUF_FLG)=false");
    return -1;
  }
  const std::size_t responseLength = frameLength - kFrameHeaderLength;
  if (responseLength > responseCapacity) {
    WriteLog(kLog, "* response length=0x%zx beyond buffer length=0x%zx", responseLength,
             responseCapacity);
    WriteLog(kLog, "SendCmd_BotU(READBUF_FLG)=false");
    return -1;
  }
  std::memcpy(response, responseFrame + kFrameHeaderLength, responseLength);
  return static_cast<std::int32_t>(responseLength);
}

bool CTSPBot::ReadFrame(const BotDevice& bot, std::uint8_t (&frame)[kResponseFrameCapacity],
                        std::size_t* frameLength) {
  std::memset(frame, 0, sizeof frame);
  device::ScsiRequest read = FrameRequest(kReadFrameCode, 1, frame, kReadTransferLength);
  if (!api_.scsiPassThrough(api_.context, bot.handle, &read)) {
    WriteLog(kLog, "DeviceIoControl=%08x", api_.lastError(api_.context));
    return false;
  }
  for (std::uint32_t retries = 0;; ++retries) {
    if (IsWellFormedFrame(frame, read.dataTransferLength)) {
      *frameLength = read.dataTransferLength;
      return true;
    }
    WriteLog(kLog,
             "DeviceIoControl(uSptdWbOut.SPTD.DataBuffer[0]=0x%02x,[1]=0x%02x,[2]=0x%02x,"
             "[3]=0x%02x,[4]=0x%02x; uSptdWbOut.SPTD.DataTransferLength=%08x)",
             frame[0], frame[1], frame[2], frame[3], frame[4], read.dataTransferLength);
    if (retries == kReadRetries) {
      WriteLog(kLog, "DeviceIoControl(READBUF_FLG ulCount=%08x)", retries);
      return false;
    }
    NudgeDevice(bot.devicePath);
    // A fresh request: sense and data cleared, the full transfer length asked
    // for again rather than what the malformed read delivered.
    std::memset(frame, 0, sizeof frame);
    read = FrameRequest(kReadFrameCode, 1, frame, kReadTransferLength);
    if (!api_.scsiPassThrough(api_.context, bot.handle, &read)) {
      WriteLog(kLog, "DeviceIoControl(READBUF_FLG)=%08x", api_.lastError(api_.context));
      return false;
    }
  }
}

// Opening the path a second time and closing it at once gets a key that
// answered out of step to deliver its frame.
void CTSPBot::NudgeDevice(const char* devicePath) { CloseDevice(OpenDevice(devicePath)); }

}  // namespace transport
