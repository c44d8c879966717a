// Client of keysimd, the key simulator daemon, for both of its channels.
// Portable: builds natively and for Windows (Winsock), so that the
// simulated device of the Windows build reaches the native daemon on
// 127.0.0.1.
//
// Finding the daemon: PortFromEnvironment reads KEYSIM_PORT (a number) or,
// failing that, the file named by KEYSIM_PORT_FILE (the file keysimd
// --port-file writes, which the test fixtures record under the build
// folder). BenchFromEnvironment reads KEYSIM_BENCH ("default" when unset).
// A bench is an independent set of keys inside one daemon: tests that run
// in parallel each use their own bench name.
//
// Device channel. DeviceClient mirrors device::DeviceApi call for call, with
// the same argument and result types, so a SimulatedDeviceApi is a table of
// one-line forwarders with the client as context:
//
//   api.getInterfaceSet = [](void* c, device::InterfaceClass k) {
//     return static_cast<keysim::client::DeviceClient*>(c)->GetInterfaceSet(k);
//   };
//   ... and so on for every member of DeviceApi.
//
// Failed calls set the calling thread's last error (LastError), with the
// Win32 values of DeviceApi.h; a lost daemon connection fails every call
// with kErrorGenFailure. Interface sets are snapshots held by the client:
// the walk costs one round trip per set. Device handles are the daemon's
// and die with the connection. All members are safe to call from several
// threads; requests on one client are serialised.
//
// Waits. SleepMs sleeps locally for milliseconds × the sleep scale, which
// is 1 unless KEYSIM_SLEEP_SCALE (a decimal such as 0 or 0.01) is set, or
// SetSleepScale changes it per client: tests skip the transports' retry
// waits with 0, a demonstration keeps the real pace with 1. The key's own
// countdown runs in the daemon in real time; ControlClient::Advance moves a
// key's clock forward instead of waiting. KEYSIM_SLEEP_FLOOR_MS (or
// SetSleepFloor) lengthens every shorter wait to that many milliseconds
// before scaling: 100 replays a host that reads a busy HID key only every
// 100 ms, for the latency benchmark's comparison.
//
// Control channel. ControlClient adds and removes keys, presses the
// buttons, unplugs and replugs, injects faults, reads and clears the
// exchange trace, keeps named blobs per key (the simulated CSP's
// containers), saves the state file and stops the daemon. Every call
// returns true on "OK"; otherwise LastMessage() holds the daemon's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "keysim/client/ClientMutex.h"
#include <string>
#include <vector>

#include "keydevice/device/DeviceApi.h"
#include "keysim/client/InterfaceSets.h"
#include "keysim/client/LoopbackSocket.h"

namespace keysim::client {

bool PortFromEnvironment(std::uint16_t* port);
std::string BenchFromEnvironment();

// One request, one reply, after the greeting that picks the channel.
class Connection {
 public:
  bool Open(std::uint16_t port, const std::string& channel, const std::string& bench);
  void Close();
  bool IsOpen() const { return socket_.IsOpen(); }
  // The reply line; false when the connection failed (it is then closed).
  bool Request(const std::string& line, std::string* reply);
  // Further lines of a multi-line reply.
  bool ReadLine(std::string* line);

 private:
  LoopbackSocket socket_;
};

class DeviceClient {
 public:
  DeviceClient();
  bool Connect(std::uint16_t port, const std::string& bench = "default");
  void Disconnect();
  bool Connected() const;

  device::InterfaceSet GetInterfaceSet(device::InterfaceClass interfaceClass);
  std::uint32_t EnumInterface(device::InterfaceSet set, std::uint32_t index, char* path, std::size_t capacity);
  bool DestroyInterfaceSet(device::InterfaceSet set);
  device::DeviceHandle Open(const char* path, device::CreationDisposition disposition);
  void Close(device::DeviceHandle handle);
  bool GetHidAttributes(device::DeviceHandle handle, device::HidAttributes* attributes);
  bool GetHidCaps(device::DeviceHandle handle, device::HidCaps* caps);
  bool SetFeature(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length);
  bool GetFeature(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length);
  bool WriteReport(device::DeviceHandle handle, const std::uint8_t* report, std::uint32_t length);
  bool ReadReport(device::DeviceHandle handle, std::uint8_t* report, std::uint32_t length, std::uint32_t* bytesRead);
  bool ScsiPassThrough(device::DeviceHandle handle, device::ScsiRequest* request);
  std::uint32_t LastError() const;
  void SleepMs(std::uint32_t milliseconds);

  void SetSleepScale(double scale);
  double SleepScale() const { return sleepScale_; }
  void SetSleepFloor(std::uint32_t milliseconds);

 private:
  // Sends a request; the words after "OK", or false with the last error set.
  bool Call(const std::string& line, std::vector<std::string>* words);

  mutable ClientMutex mutex_;
  Connection connection_;
  InterfaceSetTable sets_;
  double sleepScale_ = 1.0;
  std::uint32_t sleepFloorMs_ = 0;
};

// One entry of the exchange trace as the daemon reports it.
struct TraceLine {
  std::uint64_t sequence = 0;
  std::string keyId;
  std::string transport;   // "hid", "hid-report", "disk", "cdrom"
  bool wrapped = false;    // came under secure messaging
  bool raw = false;        // raw command, answer without status word
  std::string command;     // hex, as the card processed it
  std::string response;    // hex, data and status word before wrapping
  std::string wireCommand;
  std::string wireAnswer;  // the response frame as sent
  std::string fault;       // "dropped", "corrupted", "hostile" or empty

  std::uint16_t Status() const;  // 0 when raw or empty
};

struct KeyLine {
  std::string id;
  std::string transport;
  bool plugged = false;
  bool confirmationPending = false;
  std::string serialNumber;
  std::string path;
};

// A key's own time since its totals were last cleared: what an ideal host
// would have waited for the same exchanges.
struct KeyTimeLine {
  std::string profile;  // "none", "typical", "slow"
  std::uint64_t exchanges = 0;
  std::uint64_t processingUs = 0;
  std::uint64_t transferUs = 0;
  std::uint64_t reads = 0;  // feature or input reads, answered or not
};

class ControlClient {
 public:
  bool Connect(std::uint16_t port, const std::string& bench = "default");
  void Disconnect() { connection_.Close(); }

  // Profiles: personalised, initial-pin, older-chip, blank, locked-pin,
  // no-sm, foreign, app-refused. Transports: hid, hid-report, disk, cdrom.
  // Options "name=value": serial, pin, changed, label, vid, pid, version,
  // report, vendor and every Configure name.
  bool AddKey(const std::string& profile, const std::string& transport, const std::vector<std::string>& options,
              std::string* id);
  bool RemoveKey(const std::string& id);
  bool Unplug(const std::string& id);
  bool Replug(const std::string& id);
  bool PressOk(const std::string& id);
  bool PressCancel(const std::string& id);
  bool Advance(const std::string& id, std::int64_t milliseconds);
  // not-ready, confirm-verify, confirm-change, confirm-repersonalise,
  // confirm-seconds, verify-get-response, max-df-size, app-status, sm,
  // keypair, tries, chip-version, long-item4, model, tag05.
  bool Configure(const std::string& id, const std::string& name, const std::string& value);
  // drop, corrupt, hostile, malformed, notconnected, slow (value: ms),
  // deny-open (value: Win32 error), clear.
  bool Fault(const std::string& id, const std::string& kind, std::uint32_t count, std::uint32_t value = 0);
  // Interface class "hid", "disk" or "cdrom"; set-fail, enum-fail (index),
  // destroy-fail, clear.
  bool InterfaceFault(const std::string& interfaceClass, const std::string& kind, std::uint32_t index = 0,
                      std::uint32_t value = 0);
  bool Trace(std::vector<TraceLine>* entries);
  bool ClearTrace();
  bool Keys(std::vector<KeyLine>* keys);
  bool Reset();
  bool Save();
  bool Shutdown();
  bool PutBlob(const std::string& id, const std::string& name, const std::vector<std::uint8_t>& data);
  bool GetBlob(const std::string& id, const std::string& name, std::vector<std::uint8_t>* data);
  bool DeleteBlob(const std::string& id, const std::string& name);
  bool ListBlobs(const std::string& id, std::vector<std::string>* names);
  bool KeyTime(const std::string& id, KeyTimeLine* time);
  bool ClearKeyTime(const std::string& id);

  // Any control line, as keysimctl sends it: the reply after "OK" and the
  // lines that follow a counted reply ("OK <n>" of TRACE and KEYS).
  bool Command(const std::string& line, std::string* reply, std::vector<std::string>* lines = nullptr);
  const std::string& LastMessage() const { return lastMessage_; }

 private:
  ClientMutex mutex_;
  Connection connection_;
  std::string lastMessage_;
};

}  // namespace keysim::client
