// How long a simulated key takes: its chip's processing time for each
// command, from a timing profile, and the USB transfer time of each report.
// Until the answer is ready, feature reads answer "not ready" and report
// reads wait for it, as a real key's would. The figures and their sources
// are listed in keysim/README.md.
#pragma once

#include <cstdint>
#include <string_view>

#include "keysim/card/Card.h"

namespace keysim {

// none: the instant key; typical: a USB smart-card key of this kind;
// slow: typical processing times four times over.
enum class TimingProfile { None, Typical, Slow };

bool TimingProfileFromName(std::string_view name, TimingProfile* profile);
const char* TimingProfileName(TimingProfile profile);

// The chip's time for one command as it processed it.
std::int64_t ProcessingUs(TimingProfile profile, const ExchangeRecord& record);
// One full-speed control transfer carrying a HID report of reportLength
// bytes (report-ID byte included); 0 for the instant key.
std::int64_t ReportTransferUs(TimingProfile profile, std::uint32_t reportLength);

// What the key spent over a run: the time an ideal host would wait for the
// same exchanges.
struct TimingTotals {
  std::uint64_t exchanges = 0;
  std::int64_t processingUs = 0;
  // The command's report and the report that carried its answer.
  std::int64_t transferUs = 0;
  // Every feature or input read, answered or not.
  std::uint64_t reads = 0;
};

class KeyTiming {
 public:
  TimingProfile profile = TimingProfile::None;

  // A command's report arrived at nowUs and the chip processed it: the
  // answer is ready once the report's transfer and the processing are over.
  // Returns how long the host's send takes (the transfer).
  std::int64_t CommandArrived(const ExchangeRecord& record, std::uint32_t reportLength, std::int64_t nowUs);
  bool AnswerReady(std::int64_t nowUs) const { return nowUs >= readyAtUs_; }
  std::int64_t UntilReadyUs(std::int64_t nowUs) const { return nowUs >= readyAtUs_ ? 0 : readyAtUs_ - nowUs; }
  // A read of one report; returns how long it takes (the transfer).
  std::int64_t Read(bool deliversAnswer, std::uint32_t reportLength);

  const TimingTotals& Totals() const { return totals_; }
  void ClearTotals() { totals_ = TimingTotals{}; }

 private:
  std::int64_t readyAtUs_ = 0;
  TimingTotals totals_;
};

}  // namespace keysim
