#include "keydevice/personalise/ScriptSteps.h"

#include <cstdarg>
#include <cstdio>

#include "common/Log.h"
#include "common/platform/Platform.h"
#include "keydevice/apdu/KeyResults.h"

namespace keydevice::personalise {

ScriptSteps::~ScriptSteps() { platform::SecureWipe(reply_, sizeof reply_); }

bool ScriptSteps::SendV(const char* format, va_list args) {
  char command[kMaxCommandTextLength + 1];
  const int written = std::vsnprintf(command, sizeof command, format, args);
  platform::SecureWipe(reply_, sizeof reply_);
  sw_ = 0;
  bool sent = false;
  if (written > 0 && static_cast<std::size_t>(written) < sizeof command) {
    sent = SendApdu(session_, command, reply_, &sw_) >= 0;
    if (!sent) sw_ = 0;
  }
  platform::SecureWipe(command, sizeof command);
  return sent;
}

bool ScriptSteps::Send(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool sent = SendV(format, args);
  va_end(args);
  return sent;
}

bool ScriptSteps::Answered(const char* step, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool sent = SendV(format, args);
  va_end(args);
  if (!sent) Failed(step, kExchangeFailed);
  return sent;
}

bool ScriptSteps::Step(const char* step, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool sent = SendV(format, args);
  va_end(args);
  if (sent && sw_ == kStatusSuccess) return true;
  Failed(step, sent ? sw_ : kExchangeFailed);
  return false;
}

void ScriptSteps::Failed(const char* step, std::uint32_t result) {
  WriteLog(zklog::kLevelExport, "%s failed at %s, nRet=%x", script_, step,
           static_cast<unsigned>(result));
}

}  // namespace keydevice::personalise
