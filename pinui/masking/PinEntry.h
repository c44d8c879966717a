// The masked PINs of one PIN dialog: a shadow per field, the dialog's mask
// and the masking state, and the step that follows a field's text change.
#pragma once

#include <cstddef>

#include "pinui/masking/PinShadow.h"

namespace pinui {

inline constexpr int kMaxPinFields = 3;

struct PinEntry {
  int fieldIds[kMaxPinFields];
  int fieldCount;
  PinShadow shadows[kMaxPinFields];
  ShadowMask mask;
  int lastField;            // the field masked last (0: none yet)
  std::size_t lastLength;   // the length it was given
};

// Sets up the entry for these fields: shadows and masking state zeroed, the
// mask taken from `mask`.
void ResetPinEntry(PinEntry* entry, const int* fieldIds, int fieldCount, const ShadowMask& mask);

// The shadow of a field, or null for a field that is not a PIN field.
PinShadow* ShadowOf(PinEntry* entry, int fieldId);

// A field's text changed to `text` (length n, at most kMaxMaskedLength) with
// the caret at `caret`. Brings the field's shadow up to date and returns
// true when the field must now be set to n asterisks; false when the change
// was the masking's own rewrite (or the field is unknown).
bool MaskFieldChange(PinEntry* entry, int fieldId, const char* text, std::size_t n,
                     std::size_t caret);

// Zeroes the shadows, the mask and the masking state.
void WipePinEntry(PinEntry* entry);

}  // namespace pinui
