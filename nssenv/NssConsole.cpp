#include "nssenv/NssConsole.h"

#include <cstdarg>
#include <cstdio>

#include "nssenv/NssEnvState.h"

namespace nssenv {
namespace {

constexpr std::size_t kLineSize = 4096;

void Emit(ConsoleStream stream, const char* text) {
  const NssApi& api = Api();
  PRFileDesc* fd = api.PR_GetSpecialFD(static_cast<PRSpecialFD>(stream));
  if (fd) api.PR_fprintf(fd, "%s", text);
}

}  // namespace

void Print(ConsoleStream stream, const char* format, ...) {
  char line[kLineSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Emit(stream, line);
}

void PrintNssError(const char* prefix, const char* format, ...) {
  const NssApi& api = Api();
  const PRErrorCode code = api.PORT_GetError();
  char message[kLineSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  char line[kLineSize * 2];
  const char* text = api.PR_ErrorToString(code, PR_LANGUAGE_I_DEFAULT);
  if (Env().flavour == Flavour::kFoxRegTool) {
    const char* name = api.PR_ErrorToName(code);
    int used = name ? std::snprintf(line, sizeof line, "%s: %s: %s", prefix, message, name)
                    : std::snprintf(line, sizeof line, "%s: %s: error %d", prefix, message, code);
    // Without an error text the line ends without a line end.
    if (used > 0 && text && *text && static_cast<std::size_t>(used) < sizeof line)
      std::snprintf(line + used, sizeof line - used, ": %s\n", text);
  } else if (text && *text && api.PR_ErrorToName(code)) {
    // NSPR makes up an "Unknown code" text for a code it does not know.
    std::snprintf(line, sizeof line, "%s: %s: %s\n", prefix, message, text);
  } else {
    std::snprintf(line, sizeof line, "%s: %s: error %d\n", prefix, message, code);
  }
  Emit(kStandardError, line);
}

}  // namespace nssenv
