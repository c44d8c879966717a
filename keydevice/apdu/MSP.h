// The one object through which the system talks to keys: it owns the
// transports, names the keys they find, opens and closes them, and sends one
// APDU at a time, in plain or wrapped under the secure-messaging session key
// that the key's secret cache holds.
//
// Commands and responses travel as hex text. A command is its header (CLA,
// INS, P1, P2) and then Lc and data or Le; a response text is the data
// without the status word, which travels as the number SW1 * 256 + SW2. A
// raw command ("00000000" first) is answered with data only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keydevice/apdu/KeyHandle.h"
#include "keydevice/device/DeviceApi.h"

namespace transport {
class TTSP;
}

namespace keydevice {

class MSP {
 public:
  static constexpr std::size_t kTransportSlots = 20;

  // The mass-storage transport in slot 0, the HID transport in slot 1, both
  // over the given device calls.
  explicit MSP(const device::DeviceApi& api);
  // The given transports, in list order; MSP owns them from now on. At most
  // kTransportSlots are kept (the rest are deleted at once).
  MSP(transport::TTSP* const* transports, std::size_t count);
  ~MSP();
  MSP(const MSP&) = delete;
  MSP& operator=(const MSP&) = delete;

  // Writes each key's name (device path, then the transport type as "%02d")
  // NUL-terminated into output, never past capacity bytes: mass-storage keys
  // first, then HID keys, each in the order found. Listing stops at the
  // first name that does not fit. Returns the number of names written.
  std::uint32_t EnumKey(char* output, std::size_t capacity);

  // Null when the name is too short or too long (kMaxKeyNameLength), names
  // no transport of the list, or the device does not open.
  KeyHandle* OpenKey(const char* name);
  // Closes the device and frees the handle; null is ignored.
  static void CloseKey(KeyHandle* key);

  // Sends one command. `reply` holds kReplyTextCapacity characters. Returns
  // the number of response data bytes (reply holds them as hex, *sw the
  // status word); 0x8000000E for a null argument; -2 for a command text of
  // odd length, shorter than 8 digits or too long to send (*sw 0); -1 when
  // the transport fails (*sw 0 in plain, unchanged when protected) or a
  // protected answer does not decrypt (*sw: the two bytes received in its
  // position). A protected answer without a protected body
  // gives its status word and leaves reply untouched.
  static std::int32_t XSendAPDU(KeyHandle* key, const char* command, char* reply,
                                std::uint32_t* sw);

  // Decides how this opening drives the key: returns and sets smState
  // (SM_UNSUPPORTED, SM_PLAIN or SM_ACTIVE). Never fails the opening.
  static std::int32_t NegotiateSM(KeyHandle* key);

  transport::TTSP* Transport(std::size_t slot) const {
    return slot < kTransportSlots ? transports_[slot] : nullptr;
  }

 private:
  transport::TTSP* transports_[kTransportSlots] = {};
};

}  // namespace keydevice
