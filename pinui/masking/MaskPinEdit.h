// The text-change handler of a PIN field: the new characters go into the
// field's shadow, masked, and the field is set back to asterisks.
#pragma once

#include <windows.h>

#include "pinui/masking/PinEntry.h"

namespace pinui {

void MaskPinEdit(HWND dialog, int fieldId, PinEntry* entry);

// Draws a fresh mask from the random source and resets the entry for the
// dialog's PIN fields.
void StartPinEntry(PinEntry* entry, const int* fieldIds, int fieldCount);

}  // namespace pinui
