// The clock readings that seed the key layer's random pool.
#pragma once

#include <cstdint>

namespace platform {

// The C library's broken-down time as the Windows runtime lays it out: nine
// 32-bit fields, 36 bytes. Fixed here so the pool digests the same bytes on
// every platform.
struct BrokenDownTime {
  std::int32_t second;
  std::int32_t minute;
  std::int32_t hour;
  std::int32_t dayOfMonth;
  std::int32_t month;        // 0-11
  std::int32_t yearsSince1900;
  std::int32_t dayOfWeek;    // 0 = Sunday
  std::int32_t dayOfYear;    // 0-365
  std::int32_t daylightSaving;
};
static_assert(sizeof(BrokenDownTime) == 36);

// Seconds since 1970-01-01 UTC, as time() gives them.
std::int64_t CurrentTimeSeconds();

// gmtime of the given seconds; all fields zero when the C library cannot
// represent them.
BrokenDownTime UtcTime(std::int64_t seconds);

// The processor time of the process in clock() ticks, truncated to 32 bits.
std::uint32_t ProcessorClock();

}  // namespace platform
