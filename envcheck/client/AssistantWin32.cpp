#include <windows.h>

#include <cstdio>

#include "common/ResultCodes.h"
#include "common/SystemNames.h"
#include "envcheck/client/Assistant.h"
#include "envcheck/client/CspInstall.h"
#include "envcheck/client/ElevatedStart.h"

namespace envcheck {
namespace {
constexpr std::size_t kMutexNameCapacity = 128;
}  // namespace

bool AssistantMutexName(char* name, std::size_t capacity) {
  if (std::snprintf(name, capacity, "%s_USER", names::kCspName) >= static_cast<int>(capacity)) return false;
  CharUpperA(name);
  return true;
}

unsigned IsAssistantRunning() {
  char name[kMutexNameCapacity];
  if (!AssistantMutexName(name, sizeof name)) return result::kAssistantNotRunning;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  const DWORD error = GetLastError();
  if (mutex != nullptr) CloseHandle(mutex);
  return error == ERROR_ALREADY_EXISTS ? result::kSuccess : result::kAssistantNotRunning;
}

unsigned StartAssistant() {
  char image[kInstallPathCapacity], folder[kInstallPathCapacity];
  if (ReadCspImagePath(image) != result::kSuccess || !FolderOfPath(image, folder, sizeof folder)) return 0;
  // The full path: a bare name would also be looked for along the search
  // path, and whatever answers to it there would run elevated.
  char program[kInstallPathCapacity + sizeof kAssistantProgram];
  std::snprintf(program, sizeof program, "%s%s", folder, kAssistantProgram);
  return StartElevatedAndWait(program, "/S", folder) ? 1 : 0;
}

}  // namespace envcheck
