#include "keydevice/session/KeyListing.h"

#include <cstring>

#include "common/AllowedLabels.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/card/CardCommands.h"
#include "keydevice/session/KeyApplication.h"
#include "keydevice/session/KeyLock.h"
#include "keydevice/session/ProcessMsp.h"

namespace keydevice {
namespace {

namespace app = application;

// Every name EnumKey can give for the 20 transports' keys.
constexpr std::size_t kNameListCapacity = 8192;
constexpr std::size_t kKeyNameSuffix = 2;

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Looks up ";LABEL;" in allowedLabels, the label in upper case. A label
// byte that is NUL would end the text early and turn the lookup into a
// prefix match; one that is ";" would let a label span two accepted ones.
// Neither belongs in a label, so either refuses the key.
bool LabelAllowed(const unsigned char* label, std::size_t length) {
  char wanted[2 + 256 + 1];
  std::size_t used = 0;
  wanted[used++] = ';';
  for (std::size_t i = 0; i < length; ++i) {
    if (label[i] == '\0' || label[i] == ';') return false;
    wanted[used++] = UpperAscii(static_cast<char>(label[i]));
  }
  wanted[used++] = ';';
  wanted[used] = '\0';
  return std::strstr(allowedLabels, wanted) != nullptr;
}

// The checks of an opened key under its lock.
bool LabelAccepted(KeyHandle* key) {
  MSP::NegotiateSM(key);
  unsigned char fci[256];
  std::uint32_t fciLength = sizeof fci;
  const std::uint32_t selected = card::SelectFileWithFci(key, app::kApplicationId, fci, &fciLength);
  if (selected == app::kConditionsNotSatisfied) return true;
  if (selected != kStatusSuccess) return false;

  unsigned char file[app::kIssuerLabelFileBytes];
  std::uint32_t length = sizeof file;
  if (card::SelectFile(key, app::kIssuerLabelFile) != kStatusSuccess ||
      card::ReadBinary(key, 0, file, &length) != kStatusSuccess ||
      length <= app::kLabelLengthByte)
    return false;
  const unsigned char declared = file[app::kLabelLengthByte];
  if (app::HasNoLabel(declared)) return true;
  // A length beyond the bytes read names no more than they hold.
  std::size_t labelLength = declared;
  if (labelLength > length - app::kLabelStart) labelLength = length - app::kLabelStart;
  return LabelAllowed(file + app::kLabelStart, labelLength);
}

}  // namespace

bool CheckKeyLabel(const char* name) {
  if (allowedLabels[0] == '\0') return true;
  MSP* msp = ProcessMsp();
  if (!msp || !name) return false;
  KeyHandle* key = msp->OpenKey(name);
  if (!key) return false;

  char deviceName[kDevicePathCapacity] = {};
  const std::size_t length = strnlen(name, kDevicePathCapacity + kKeyNameSuffix);
  std::memcpy(deviceName, name, length - kKeyNameSuffix);
  KeyLockHandle lock = LockKeyByName(deviceName, KeyLockTimeoutMs());
  if (!lock) {
    MSP::CloseKey(key);
    return true;
  }
  const bool accepted = LabelAccepted(key);
  UnlockKey(lock);
  MSP::CloseKey(key);
  return accepted;
}

std::uint32_t ListKeys(char* output, std::size_t capacity, std::uint32_t* count) {
  if (!output || !count) return kInvalidArgument;
  *count = 0;
  if (capacity > 0) output[0] = '\0';
  MSP* msp = ProcessMsp();
  if (!msp) return 0;

  char names[kNameListCapacity];
  const std::uint32_t listed = msp->EnumKey(names, sizeof names);
  std::size_t used = 0;
  const char* name = names;
  for (std::uint32_t i = 0; i < listed; ++i) {
    const std::size_t length = std::strlen(name);
    if (CheckKeyLabel(name)) {
      // The order of the list matters (the first accepted key is opened):
      // a name that does not fit ends it.
      if (length + 1 > capacity - used) break;
      std::memcpy(output + used, name, length + 1);
      used += length + 1;
      ++*count;
    }
    name += length + 1;
  }
  return 0;
}

}  // namespace keydevice
