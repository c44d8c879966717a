// One run of a personalisation script: sends its steps with SendApdu,
// checks their status words and names the first failing step in the
// export log. Command and reply texts may carry keys: they are wiped after
// every step.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/session/KeySession.h"

namespace keydevice::personalise {

class ScriptSteps {
 public:
  ScriptSteps(KeySession* session, const char* script) : session_(session), script_(script) {}
  ~ScriptSteps();
  ScriptSteps(const ScriptSteps&) = delete;
  ScriptSteps& operator=(const ScriptSteps&) = delete;

  // Sends the formatted command. True when it answered 0x9000; otherwise
  // false, and the step is logged as the one that failed.
  bool Step(const char* step, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;
  // Sends without judging the answer; false only when the exchange failed.
  bool Send(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  // Sends for the caller to judge the status; false, and the step logged,
  // only when the exchange failed.
  bool Answered(const char* step, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      ;
  // A step that ran elsewhere (a builder, a PIN operation) and failed.
  void Failed(const char* step, std::uint32_t result);

  // The last answer: its data as hex text and its status word (0 after a
  // failed exchange).
  const char* Reply() const { return reply_; }
  std::uint32_t Status() const { return sw_; }
  KeySession* Session() const { return session_; }

 private:
  bool SendV(const char* format, va_list args);

  KeySession* session_;
  const char* script_;
  char reply_[kReplyTextCapacity] = {};
  std::uint32_t sw_ = 0;
};

}  // namespace keydevice::personalise
