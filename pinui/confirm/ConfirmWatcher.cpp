#include "pinui/confirm/ConfirmWatcher.h"

#include <atomic>
#include <cstring>
#include <new>

#include "keydevice/apdu/KeyResults.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/KeyLock.h"
#include "pinui/confirm/ConfirmStep.h"

namespace pinui {

struct ConfirmWatch {
  std::atomic<int> users{1};
  bool started = false;        // the caller's thread only
  HANDLE released = nullptr;   // manual-reset: the worker no longer uses the session
  HANDLE stop = nullptr;       // manual-reset: cuts the worker's pauses short
  SRWLOCK sessionUse = SRWLOCK_INIT;  // held by the worker across each poll
  bool abandoned = false;             // under sessionUse: the caller let the session go
  // Written before `released` is set, read after it.
  bool decided = false;
  std::int64_t verdict = 0;
};

namespace {

constexpr DWORD kPollIntervalMs = 1000;
constexpr int kProtectedForm = 1;
constexpr int kUserPin = 0;

std::atomic<std::uint32_t> verdictWaitMs{kConfirmVerdictWaitMs};

// What the worker needs, copied out of the request: the caller may
// release the request as soon as the dialog has ended.
struct WatchJob {
  ConfirmWatch* watch;
  HMODULE module;  // held for the worker's life
  HWND dialog;
  keydevice::KeySession* session;
  ConfirmKind kind;
  RepersonaliseStep repersonalise;
  // Names the key lock without the session, which may be gone when the
  // lock comes.
  char deviceName[sizeof keydevice::KeySession::deviceName];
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

// One poll, unless the caller has let the session go. False then.
bool PollUnlessAbandoned(const WatchJob& job, std::uint32_t* answer) {
  AcquireSRWLockExclusive(&job.watch->sessionUse);
  const bool polled = !job.watch->abandoned;
  if (polled) *answer = PollKey(job);
  ReleaseSRWLockExclusive(&job.watch->sessionUse);
  return polled;
}

DWORD WINAPI WatchKey(void* parameter) {
  WatchJob* job = static_cast<WatchJob*>(parameter);
  ConfirmWatch* watch = job->watch;
  HMODULE module = job->module;
  // Whether or not the lock comes in time, the key is polled.
  keydevice::KeyLockHandle lock =
      keydevice::LockKeyByName(job->deviceName, keydevice::KeyLockTimeoutMs());
  ConfirmStep step;
  bool decided = false;
  std::uint32_t answer = 0;
  while (PollUnlessAbandoned(*job, &answer)) {
    step = JudgeConfirmAnswer(job->kind == ConfirmKind::kInitialise, answer);
    if (!step.waiting) {
      decided = true;
      break;
    }
    // Posted, not sent: the dialog's thread may be waiting for this worker.
    PostMessageA(job->dialog, kConfirmCountdownMessage, static_cast<WPARAM>(step.secondsLeft), 0);
    WaitForSingleObject(watch->stop, kPollIntervalMs);
  }
  keydevice::UnlockKey(lock);
  if (decided) WaitForSingleObject(watch->stop, kPollIntervalMs);
  watch->decided = decided;
  watch->verdict = step.result;
  SetEvent(watch->released);
  if (decided) PostMessageA(job->dialog, kConfirmEndMessage, 0, static_cast<LPARAM>(step.result));
  delete job;
  ReleaseConfirmWatch(watch);
  // The export that started this thread may have returned and its host
  // unloaded the module: only this reference keeps the code mapped.
  FreeLibraryAndExitThread(module, 0);
}

}  // namespace

ConfirmWatch* CreateConfirmWatch() {
  auto* watch = new (std::nothrow) ConfirmWatch;
  if (watch == nullptr) return nullptr;
  watch->released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  watch->stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (watch->released == nullptr || watch->stop == nullptr) {
    if (watch->released != nullptr) CloseHandle(watch->released);
    if (watch->stop != nullptr) CloseHandle(watch->stop);
    delete watch;
    return nullptr;
  }
  return watch;
}

bool StartConfirmWatcher(ConfirmWatch* watch, const KeyConfirmRequest& request) {
  if (watch == nullptr || watch->started) return false;
  // Taken here, before the thread exists, so that no moment of the thread
  // depends on the host's reference.
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&WatchKey), &module))
    return false;
  auto* job = new (std::nothrow)
      WatchJob{watch, module, request.window, request.session, request.kind, request.repersonalise, {}};
  if (job == nullptr) {
    FreeLibrary(module);
    return false;
  }
  if (request.session != nullptr)
    std::memcpy(job->deviceName, request.session->deviceName, sizeof job->deviceName);
  job->deviceName[sizeof job->deviceName - 1] = '\0';
  watch->users.fetch_add(1);
  HANDLE thread = CreateThread(nullptr, 0, WatchKey, job, 0, nullptr);
  if (thread == nullptr) {
    watch->users.fetch_sub(1);
    delete job;
    FreeLibrary(module);
    return false;
  }
  CloseHandle(thread);
  watch->started = true;
  return true;
}

std::int64_t AwaitConfirmVerdict(ConfirmWatch* watch, std::uint32_t timeoutMs) {
  if (watch == nullptr || !watch->started) return ConfirmCallResult(false, false, 0);
  if (WaitForSingleObject(watch->released, timeoutMs) != WAIT_OBJECT_0) {
    AcquireSRWLockExclusive(&watch->sessionUse);
    watch->abandoned = true;
    ReleaseSRWLockExclusive(&watch->sessionUse);
    // Stops at once rather than after its pause, and so lets the key's
    // lock go (unless it still waits for the lock: then it takes and
    // releases it without a poll).
    SetEvent(watch->stop);
    // It may have decided while the wait ended.
    if (WaitForSingleObject(watch->released, 0) != WAIT_OBJECT_0)
      return ConfirmCallResult(true, false, 0);
  }
  return ConfirmCallResult(true, watch->decided, watch->verdict);
}

void ReleaseConfirmWatch(ConfirmWatch* watch) {
  if (watch == nullptr) return;
  if (watch->users.fetch_sub(1) != 1) return;
  CloseHandle(watch->released);
  CloseHandle(watch->stop);
  delete watch;
}

std::uint32_t ConfirmVerdictWaitMs() { return verdictWaitMs; }

void SetConfirmVerdictWaitForTests(std::uint32_t milliseconds) { verdictWaitMs = milliseconds; }

}  // namespace pinui
