// When the HID read phase reads a feature report again. A key needs its own
// time for every command (milliseconds for a file command, tens to hundreds
// for a PIN check or an RSA operation), so the answer is read again soon
// after the command and then less and less often: each wait is a quarter of
// the time waited so far, so the answer is picked up at most about a quarter
// of its processing time late, and a long operation sees few reads.
#pragma once

#include <cstdint>

namespace transport {

class HidReadPoll {
 public:
  // One USB frame: the read's own control transfer takes about another, so
  // a busy key is asked at most every other frame.
  static constexpr std::uint32_t kShortestWaitMs = 1;
  static constexpr std::uint32_t kLongestWaitMs = 100;
  static constexpr std::uint32_t kGrowthDivisor = 4;
  // A key that dropped off the bus is given time to come back.
  static constexpr std::uint32_t kNotConnectedWaitMs = 1000;
  // A key that never answers is read for as long as 200 waits of
  // kLongestWaitMs; a not-connected wait counts as one of those 200.
  static constexpr std::uint32_t kWaitBudgetMs = 200 * kLongestWaitMs;

  // The wait before the next read after a read that did not deliver the
  // answer (error: the read's error, 0 for a report without the marker).
  // False once the budget is spent: the read phase gives up.
  bool NextWait(std::uint32_t error, std::uint32_t* waitMs);

  // Budget spent so far.
  std::uint32_t SpentMs() const { return spentMs_; }

 private:
  std::uint32_t spentMs_ = 0;
};

}  // namespace transport
