#include "pinui/masking/MaskPinEdit.h"

#include "common/platform/Platform.h"
#include "keydevice/crypto/GenRandom.h"

namespace pinui {

void MaskPinEdit(HWND dialog, int fieldId, PinEntry* entry) {
  HWND field = GetDlgItem(dialog, fieldId);
  char text[kMaxMaskedLength + 1] = {};
  const int n = GetWindowTextA(field, text, sizeof text);
  DWORD caret = 0;
  SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
  const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (MaskFieldChange(entry, fieldId, text, length, caret)) {
    DWORD start = 0, end = 0;
    SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    char asterisks[kMaxMaskedLength + 1] = {};
    for (std::size_t i = 0; i < entry->lastLength; ++i) asterisks[i] = '*';
    SetWindowTextA(field, asterisks);
    SendMessageA(field, EM_SETSEL, start, end);
  }
  platform::SecureWipe(text, sizeof text);
}

void StartPinEntry(PinEntry* entry, const int* fieldIds, int fieldCount) {
  ShadowMask mask;
  keydevice::GenRandom(sizeof mask.bytes, mask.bytes);
  ResetPinEntry(entry, fieldIds, fieldCount, mask);
  platform::SecureWipe(&mask, sizeof mask);
}

}  // namespace pinui
