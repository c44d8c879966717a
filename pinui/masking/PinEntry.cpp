#include "pinui/masking/PinEntry.h"

#include "common/platform/Platform.h"

namespace pinui {
namespace {

bool IsAllAsterisks(const char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] != '*') return false;
  return true;
}

}  // namespace

void ResetPinEntry(PinEntry* entry, const int* fieldIds, int fieldCount, const ShadowMask& mask) {
  WipePinEntry(entry);
  if (fieldCount > kMaxPinFields) fieldCount = kMaxPinFields;
  for (int i = 0; i < fieldCount; ++i) entry->fieldIds[i] = fieldIds[i];
  entry->fieldCount = fieldCount;
  entry->mask = mask;
}

PinShadow* ShadowOf(PinEntry* entry, int fieldId) {
  for (int i = 0; i < entry->fieldCount; ++i)
    if (entry->fieldIds[i] == fieldId) return &entry->shadows[i];
  return nullptr;
}

bool MaskFieldChange(PinEntry* entry, int fieldId, const char* text, std::size_t n,
                     std::size_t caret) {
  PinShadow* shadow = ShadowOf(entry, fieldId);
  if (shadow == nullptr) return false;
  if (n > kMaxMaskedLength) n = kMaxMaskedLength;
  // A dialog with one field does not track which field it masked. The text
  // must also be the asterisks themselves: a same-length replacement (a
  // paste over the whole field) is a real change.
  const bool sameField = entry->fieldCount == 1 || entry->lastField == fieldId;
  if (sameField && n == entry->lastLength && IsAllAsterisks(text, n)) return false;

  PinShadow plain{};
  ScrambleShadow(shadow, &plain, false, entry->mask);
  const std::size_t m = plain.bytes[0];
  if (n >= m) {
    // The new characters lie just before the caret, which the guards keep at
    // the end; a caret outside the text is taken at the nearest sensible end.
    std::size_t p = caret > n ? n : caret;
    if (p < n - m) p = n - m;
    for (std::size_t k = 0; k < n - m; ++k) plain.bytes[1 + (n - 1 - k)] = text[p - 1 - k];
  }
  plain.bytes[0] = static_cast<unsigned char>(n);
  for (std::size_t i = n; i < kShadowCapacity; ++i) plain.bytes[1 + i] = 0;

  ScrambleShadow(&plain, shadow, true, entry->mask);
  // Masking writes only the n characters: the masked bytes of characters
  // just deleted would stay behind.
  for (std::size_t i = n; i < kShadowCapacity; ++i) shadow->bytes[1 + i] = 0;
  entry->lastField = fieldId;
  entry->lastLength = n;
  platform::SecureWipe(&plain, sizeof plain);
  return true;
}

void WipePinEntry(PinEntry* entry) { platform::SecureWipe(entry, sizeof *entry); }

}  // namespace pinui
