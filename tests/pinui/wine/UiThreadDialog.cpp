#include "UiThreadDialog.h"

#include "pinui/text/UiModule.h"

namespace pinui_test {
namespace {
// The dialog being started; one at a time.
HANDLE pendingReady = nullptr;
HWND pendingDialog = nullptr;
}  // namespace

void SignalDialogReady(HWND dialog) {
  pendingDialog = dialog;
  if (pendingReady != nullptr) SetEvent(pendingReady);
}

UiThreadDialog::UiThreadDialog(int templateId, DLGPROC proc, LPARAM param, HWND owner)
    : templateId_(templateId), proc_(proc), param_(param), owner_(owner) {
  ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  pendingReady = ready_;
  pendingDialog = nullptr;
  thread_ = CreateThread(nullptr, 0, &UiThreadDialog::Run, this, 0, nullptr);
  HANDLE waits[] = {ready_, thread_};
  WaitForMultipleObjects(2, waits, FALSE, 20000);
  dialog_ = pendingDialog;
  pendingReady = nullptr;
}

UiThreadDialog::~UiThreadDialog() {
  Close();
  CloseHandle(ready_);
}

DWORD WINAPI UiThreadDialog::Run(void* self) {
  auto* me = static_cast<UiThreadDialog*>(self);
  me->result_ = DialogBoxParamA(pinui::UiModule(), MAKEINTRESOURCEA(me->templateId_), me->owner_,
                                me->proc_, me->param_);
  return 0;
}

INT_PTR UiThreadDialog::Close() {
  if (closed_) return result_;
  closed_ = true;
  if (thread_ == nullptr) return result_;
  if (dialog_ != nullptr && IsWindow(dialog_)) PostMessageA(dialog_, WM_CLOSE, 0, 0);
  WaitForSingleObject(thread_, 20000);
  CloseHandle(thread_);
  thread_ = nullptr;
  return result_;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
}

std::string WindowText(HWND window) {
  char text[512] = {};
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

std::string ProgramDirectory() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p(path);
  return p.substr(0, p.find_last_of("\\/") + 1);
}

}  // namespace pinui_test
