/*
 * POSIX clock readings: time() seconds, their UTC breakdown copied field by field into the fixed
 * 36-byte layout, and clock() ticks cut to 32 bits.
 */
#include "common/platform/Clock.h"

#include <ctime>

namespace platform {

std::int64_t CurrentTimeSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

BrokenDownTime UtcTime(std::int64_t seconds) {
  BrokenDownTime result{};
  const std::time_t value = static_cast<std::time_t>(seconds);
  std::tm broken{};
  // When gmtime_r cannot represent the seconds, the zero-initialised result is returned unchanged.
  if (!gmtime_r(&value, &broken)) return result;
  result = {broken.tm_sec,  broken.tm_min,  broken.tm_hour,
            broken.tm_mday, broken.tm_mon,  broken.tm_year,
            broken.tm_wday, broken.tm_yday, broken.tm_isdst};
  return result;
}

std::uint32_t ProcessorClock() { return static_cast<std::uint32_t>(std::clock()); }

}  // namespace platform
