// One process driving a simulated key through the key layer, as SignBridge
// or KeyInfoCom would in a process of their own:
//   keydevice_key_hammer <port> <bench> hammer <A|B> <iterations>
//     verifies a PIN (protected) and reads a file under the key lock, over
//     and over; exit code: the number of failed operations (at most 255).
//   keydevice_key_hammer <port> <bench> hold <event name>
//     takes the key lock, signals the event and waits to be killed.
//   keydevice_key_hammer <port> <bench> idle <event name>
//     keeps its opened session (and the secret cache it wrote), signals the
//     event and waits to be killed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/AllowedLabels.h"
#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/MSP.h"
#include "keysim/device/SimulatedDeviceApi.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/KeyListing.h"
#include "keydevice/session/KeyLock.h"
#include "keydevice/session/KeySession.h"
#include "keydevice/session/ProcessMsp.h"
#include "keysim/card/KeyValues.h"

namespace {

struct Role {
  int reference;
  const char* pin;
  const char* selectFile;
  const char* readFile;
  unsigned fileBytes;
};

// A: the user PIN and the issuer label file; B: the second PIN and the token
// information block. Each read pairs a SELECT with its READ BINARY.
const Role kRoleA{0, keysim::values::kChangedUserPin, "00A40000020001", "00B000004C", 0x4C};
const Role kRoleB{1, keysim::values::kSecondPin, "00A40000020003", "00B0000020", 0x20};

int Hammer(keydevice::KeySession* session, const Role& role, int iterations) {
  int failures = 0;
  const std::string pin = role.pin;
  for (int i = 0; i < iterations; ++i) {
    if (keydevice::VerifyPin(session, 1, role.reference,
                             reinterpret_cast<const unsigned char*>(pin.data()), pin.size()) != 0)
      ++failures;
    keydevice::KeyLockHandle lock = keydevice::LockKey(session, keydevice::KeyLockTimeoutMs());
    if (!lock) {
      ++failures;
      continue;
    }
    char reply[keydevice::kReplyTextCapacity];
    std::uint32_t sw = 0;
    if (keydevice::SendApdu(session, role.selectFile, reply, &sw) < 0 || sw != 0x9000) ++failures;
    const std::int32_t read = keydevice::SendApdu(session, role.readFile, reply, &sw);
    if (read != static_cast<std::int32_t>(role.fileBytes) || sw != 0x9000) ++failures;
    keydevice::UnlockKey(lock);
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 254;
  // The product's simulated device, pointed at the test's daemon and bench.
  if (_putenv_s("KEYSIM_PORT", argv[1]) || _putenv_s("KEYSIM_BENCH", argv[2]) ||
      _putenv_s("KEYSIM_SLEEP_SCALE", "0"))
    return 253;
  device::SimulatedDevice simulated;
  keydevice::MSP msp(simulated.Api());
  keydevice::InstallProcessMsp(&msp);
  SetDefaultAllowedLabels();

  char names[4096];
  std::uint32_t count = 0;
  keydevice::ListKeys(names, sizeof names, &count);
  if (count == 0) return 252;
  keydevice::KeySession* session = nullptr;
  if (keydevice::OpenKeySession(names, &session) != 0) return 251;

  int result = 0;
  if (std::strcmp(argv[3], "hold") == 0) {
    keydevice::KeyLockHandle lock = keydevice::LockKey(session, keydevice::KeyLockTimeoutMs());
    HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[4]);
    if (!lock || !held) return 250;
    SetEvent(held);
    Sleep(INFINITE);
  } else if (std::strcmp(argv[3], "idle") == 0) {
    HANDLE opened = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[4]);
    if (!opened) return 250;
    SetEvent(opened);
    Sleep(INFINITE);
  } else if (std::strcmp(argv[3], "hammer") == 0 && argc >= 6) {
    const Role& role = argv[4][0] == 'B' ? kRoleB : kRoleA;
    const int failures = Hammer(session, role, std::atoi(argv[5]));
    result = failures > 255 ? 255 : failures;
  } else {
    result = 249;
  }
  keydevice::CloseKeySession(session);
  keydevice::InstallProcessMsp(nullptr);
  return result;
}
