// A modal dialog run on its own thread, so that the test's thread can drive
// it with window messages and injected input while its loop runs.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace pinui_test {

class UiThreadDialog {
 public:
  // Starts the dialog (template id, procedure, parameter) on a new thread
  // and waits until it has initialised. owner may be null.
  UiThreadDialog(int templateId, DLGPROC proc, LPARAM param, HWND owner = nullptr);
  ~UiThreadDialog();

  HWND hwnd() const { return dialog_; }
  HWND item(int id) const { return GetDlgItem(dialog_, id); }
  // Ends the dialog (if still open) and joins the thread; returns its result.
  INT_PTR Close();
  INT_PTR result() const { return result_; }

 private:
  static DWORD WINAPI Run(void* self);

  int templateId_;
  DLGPROC proc_;
  LPARAM param_;
  HWND owner_;
  HANDLE ready_;
  HANDLE thread_ = nullptr;
  HWND dialog_ = nullptr;
  INT_PTR result_ = 0;
  bool closed_ = false;
};

// Marks the dialog as initialised; the test dialog procedures call it at the
// end of WM_INITDIALOG with the parameter's ready event.
void SignalDialogReady(HWND dialog);

// Polls the condition for up to timeoutMs, pumping nothing (the dialog has
// its own thread). True when it became true.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 5000);

// Window text read through the window's own thread.
std::string WindowText(HWND window);

// The directory of the test program (for the helper programs beside it).
std::string ProgramDirectory();

}  // namespace pinui_test
