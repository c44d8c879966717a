// The process's current key session: opened by ConnectKey at the start of
// an exported call that needs the key, closed by DisconnectKey before the
// call returns, on every path.
#pragma once

#include <cstdint>

#include "keydevice/session/KeySession.h"

namespace keydevice {

// Opens the first accepted key as the current key session (a current
// session left over is closed first). Returns the number of accepted keys;
// 0 when there is none or the first does not open.
std::uint32_t ConnectKey();

// Opens the first accepted key as a session of the caller's own, apart from
// the current one (a worker that runs beside the exported calls). Returns the
// number of accepted keys and *session, or 0 and a null session. The caller
// closes it with CloseKeySession.
std::uint32_t OpenFirstAcceptedKey(KeySession** session);

// Closes the current key session, if any.
void DisconnectKey();

// Null outside ConnectKey ... DisconnectKey.
KeySession* CurrentKeySession();

// Closes the current key session when it leaves scope, so that every path
// of an exported call that opened one closes it.
struct CurrentSessionHold {
  CurrentSessionHold() = default;
  CurrentSessionHold(const CurrentSessionHold&) = delete;
  CurrentSessionHold& operator=(const CurrentSessionHold&) = delete;
  ~CurrentSessionHold() { DisconnectKey(); }
};

// The serial number of the key ConnectKey last opened; kept after the
// session is closed.
const char* ConnectedSerialNumber();

}  // namespace keydevice
