// Time as the key's countdown sees it. The daemon runs on the steady clock;
// tests move a manual clock so that nothing depends on real waits.
#pragma once

#include <cstdint>

namespace keysim {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t NowMs() const = 0;
  // Finer time for the key's processing and transfer times.
  virtual std::int64_t NowUs() const { return NowMs() * 1000; }
};

class SteadyClock final : public Clock {
 public:
  std::int64_t NowMs() const override;
  std::int64_t NowUs() const override;
  static const Clock& Instance();
};

class ManualClock final : public Clock {
 public:
  std::int64_t NowMs() const override { return now_; }
  void Advance(std::int64_t milliseconds) { now_ += milliseconds; }

 private:
  std::int64_t now_ = 1000000;
};

}  // namespace keysim
