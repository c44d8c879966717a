/*
 * Runs an exported call on a thread of its own and finds the dialogs it opens: AsyncCall starts
 * the thread in its constructor and, in its destructor, waits up to kCallMs for it, while
 * FindDialog keeps enumerating top-level windows until one belonging to this process passes the
 * match.
 */
#include "DialogDriving.h"

#include "UiThreadDialog.h"

namespace envcheck_test {
namespace {

struct WindowSearch {
  std::function<bool(HWND)> match;
  HWND found = nullptr;
};

// EnumWindows callback; returning FALSE stops the enumeration at the first visible dialog-class
// window of this process that matches.
BOOL CALLBACK MatchWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char className[16] = {};
  GetClassNameA(window, className, sizeof className);
  if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::string(className) == "#32770" &&
      search->match(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

AsyncCall::AsyncCall(std::function<unsigned()> call) : call_(std::move(call)) {
  thread_ = CreateThread(nullptr, 0, &AsyncCall::Run, this, 0, &threadId_);
}

AsyncCall::~AsyncCall() {
  Wait(kCallMs);
  CloseHandle(thread_);
}

DWORD WINAPI AsyncCall::Run(void* self) {
  auto* call = static_cast<AsyncCall*>(self);
  // result_ keeps its initial value until the call returns.
  call->result_ = call->call_();
  return 0;
}

bool Has(HWND window, int id) { return GetDlgItem(window, id) != nullptr; }

bool Shows(HWND window, int id) {
  HWND control = GetDlgItem(window, id);
  return control != nullptr && IsWindowVisible(control);
}

HWND FindDialog(const std::function<bool(HWND)>& match, DWORD timeoutMs) {
  WindowSearch search{match};
  pinui_test::WaitUntil(
      [&] {
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      timeoutMs);
  return search.found;
}

void TypeInto(HWND field, const std::string& characters) {
  // The cast keeps bytes above 0x7F from sign-extending into the WPARAM; an lParam of 1 is a
  // repeat count of one.
  for (char c : characters) SendMessageA(field, WM_CHAR, static_cast<unsigned char>(c), 1);
}

}  // namespace envcheck_test
