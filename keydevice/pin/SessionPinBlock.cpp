#include "keydevice/pin/SessionPinBlock.h"

#include <cstring>

#include "common/platform/Platform.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/card/CardCommands.h"
#include "keydevice/crypto/CipherHex.h"
#include "keydevice/crypto/PinBlock.h"
#include "keydevice/session/KeyApplication.h"

namespace keydevice {

PinBlockForm PinBlockFormOf(KeyHandle* key) {
  return card::SelectFile(key, application::kPinFormFile) == kStatusSuccess ? PinBlockForm::Mac
                                                                             : PinBlockForm::Ascii;
}

bool FormPinBlock(const unsigned char* pin, std::size_t length, PinBlockForm form,
                  char (&block)[kPinBlockTextCapacity]) {
  block[0] = '\0';
  int blockLength = 0;
  if (!pin || length == 0 || PinBlock(pin, length, block, &blockLength) != 1 ||
      blockLength != kPinBlockTextLength)
    return false;
  if (form == PinBlockForm::Ascii) {
    // The first eight digits, each as its character code.
    unsigned char ascii[8];
    std::memcpy(ascii, block, sizeof ascii);
    BinToHex(ascii, sizeof ascii, block);
    platform::SecureWipe(ascii, sizeof ascii);
  }
  return true;
}

}  // namespace keydevice
