/*
 * Turns a PIN into its wire form: the single-DES CBC-MAC of the PIN bytes, under the key decoded
 * from PinBlockKey and with an all-zero initial value, written as 16 hex digits.
 */
#include "keydevice/crypto/PinBlock.h"

#include "common/platform/Platform.h"
#include "keydevice/crypto/CipherHex.h"
#include "keydevice/crypto/DesMac.h"
#include "keydevice/crypto/SystemKeys.h"

namespace keydevice {

int PinBlock(const unsigned char* pin, std::size_t length, char* output, int* outLength) {
  // The length is cleared first, so every failure path, the argument checks included, leaves 0
  // wherever the pointer exists.
  if (outLength) *outLength = 0;
  if (!pin || length == 0 || !output || !outLength) return 0;
  const unsigned char zeroInitialValue[kDesMacBytes] = {};
  unsigned char key[kDesMacBytes];
  unsigned char mac[kDesMacBytes];
  // Subtracting one from sizeof leaves out the array's final terminating character; the decoded
  // key is wiped as soon as the MAC is done.
  HexToBin(PinBlockKey, sizeof PinBlockKey - 1, key, sizeof key);
  const bool computed = ComputeDesMac(zeroInitialValue, pin, length, key, sizeof key, mac);
  platform::SecureWipe(key, sizeof key);
  if (!computed) return 0;
  BinToHex(mac, sizeof mac, output);
  platform::SecureWipe(mac, sizeof mac);
  *outLength = kPinBlockTextLength;
  return 1;
}

}  // namespace keydevice
