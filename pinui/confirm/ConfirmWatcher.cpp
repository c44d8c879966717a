#include "pinui/confirm/ConfirmWatcher.h"

#include <cstdio>
#include <new>

#include "keydevice/apdu/KeyResults.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/KeyLock.h"
#include "pinui/confirm/ConfirmStep.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiText.h"
#include "pinui/text/UiTextIds.h"

namespace pinui {
namespace {

constexpr DWORD kPollIntervalMs = 1000;
constexpr int kProtectedForm = 1;
constexpr int kUserPin = 0;

// What the worker needs, copied out of the request: the caller may
// release the request as soon as the dialog has ended.
struct WatchJob {
  HWND dialog;
  keydevice::KeySession* session;
  ConfirmKind kind;
  RepersonaliseStep repersonalise;
};

std::uint32_t PollKey(const WatchJob& job) {
  switch (job.kind) {
    case ConfirmKind::kInitialise:
      // Without a step there is nothing to poll with.
      if (job.repersonalise == nullptr) return keydevice::kInvalidArgument;
      return job.repersonalise(job.session, true);
    case ConfirmKind::kChangePin:
      return keydevice::ConfirmChangePin(job.session, kProtectedForm, kUserPin);
    case ConfirmKind::kVerifyPin:
      return keydevice::ConfirmVerify(job.session, kProtectedForm, kUserPin);
  }
  return keydevice::kInvalidArgument;
}

DWORD WINAPI WatchKey(void* parameter) {
  WatchJob* job = static_cast<WatchJob*>(parameter);
  // Whether or not the lock comes in time, the key is polled.
  keydevice::KeyLockHandle lock = keydevice::LockKey(job->session, keydevice::KeyLockTimeoutMs());
  char format[128] = {};
  LoadUiText(text::kConfirmCountdown, format, sizeof format);
  ConfirmStep step;
  for (;;) {
    step = JudgeConfirmAnswer(job->kind == ConfirmKind::kInitialise, PollKey(*job));
    if (!step.waiting) break;
    char countdown[160] = {};
    std::snprintf(countdown, sizeof countdown, format, step.secondsLeft);
    SetDlgItemTextA(job->dialog, IDC_COUNTDOWN, countdown);
    Sleep(kPollIntervalMs);
  }
  keydevice::UnlockKey(lock);
  Sleep(kPollIntervalMs);
  PostMessageA(job->dialog, kConfirmEndMessage, 0, static_cast<LPARAM>(step.result));
  delete job;
  return 0;
}

}  // namespace

bool StartConfirmWatcher(KeyConfirmRequest* request) {
  auto* job = new (std::nothrow)
      WatchJob{request->window, request->session, request->kind, request->repersonalise};
  if (job == nullptr) return false;
  HANDLE thread = CreateThread(nullptr, 0, WatchKey, job, 0, nullptr);
  if (thread == nullptr) {
    delete job;
    return false;
  }
  CloseHandle(thread);
  return true;
}

}  // namespace pinui
