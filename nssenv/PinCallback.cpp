#include "nssenv/PinCallback.h"

#include <cstring>

#include "nssenv/CertOps.h"
#include "nssenv/NssConsole.h"
#include "nssenv/NssEnvState.h"
#include "nssenv/platform/ConsoleLine.h"

namespace nssenv {
namespace {

constexpr char kExternal[] = "external";
constexpr std::size_t kPromptLineSize = 200;  // 199 characters and the NUL

char* AskOnConsole(PK11SlotInfo* slot) {
  const NssApi& api = Api();
  Print(kStandardOutput, "Enter Password or Pin for \"%s\":", api.PK11_GetTokenName(slot));
  char line[kPromptLineSize] = {};
  ReadConsoleLine(line, sizeof line, /*echo=*/false);
  Print(kStandardOutput, "\n");
  // Only a real line end is dropped: a last line without one keeps all of
  // its characters.
  std::size_t length = std::strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
  if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
  // Nothing read (no console, or an empty line): no PIN. An empty one
  // would be refused and asked for again without end.
  char* pin = length > 0 ? api.PORT_Strdup(line) : nullptr;
  volatile char* wipe = line;
  for (std::size_t i = 0; i < sizeof line; ++i) wipe[i] = 0;
  return pin;
}

}  // namespace

char* PinCallback(PK11SlotInfo* slot, PRBool retry, void* arg) {
  const NssApi& api = Api();
  PinArg external{kPinExternal, const_cast<char*>(kExternal)};
  PinArg none{};
  const PinArg* pinArg = static_cast<const PinArg*>(arg);
  if (api.PK11_ProtectedAuthenticationPath(slot))
    pinArg = &external;
  else if (!pinArg)
    pinArg = &none;

  if (retry && pinArg->source != kPinNone) {
    Print(kStandardError, "Incorrect password/PIN entered.\n");
    return nullptr;
  }
  switch (pinArg->source) {
    case kPinPlain:
      return pinArg->data ? api.PL_strdup(pinArg->data) : nullptr;
    case kPinExternal: {
      Print(kStandardOutput, "Press Enter, then enter PIN for \"%s\" on external device.\n",
            api.PK11_GetTokenName(slot));
      char ignored[kPromptLineSize];
      ReadConsoleLine(ignored, sizeof ignored, /*echo=*/true);
      return api.PL_strdup(kExternal);
    }
    default:
      return AskOnConsole(slot);
  }
}

void ForgetPinCallback() { Api().PK11_SetPasswordFunc(nullptr); }

}  // namespace nssenv
