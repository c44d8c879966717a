#include "pinui/guards/NoPasteEdit.h"

namespace pinui {
namespace {
// Every PIN field is a system edit: one replaced procedure serves all.
WNDPROC systemEditProc = nullptr;
}  // namespace

LRESULT CALLBACK NoPasteEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PASTE) return 1;
  return CallWindowProcA(systemEditProc, edit, message, wParam, lParam);
}

void SubclassNoPaste(HWND edit) {
  if (edit == nullptr) return;
  const auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&NoPasteEditProc)));
  if (previous != &NoPasteEditProc) systemEditProc = previous;
}

}  // namespace pinui
