#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "pinui/confirm/ConfirmStep.h"

namespace pinui {
namespace {

struct StepCase {
  bool initialise;
  std::uint32_t answer;
  bool waiting;
  int secondsLeft;
  std::int64_t result;
};

void PrintTo(const StepCase& c, std::ostream* os) {
  *os << (c.initialise ? "kind 1 " : "kind 2/3 ") << std::hex << "0x" << c.answer;
}

class ConfirmAnswers : public ::testing::TestWithParam<StepCase> {};

TEST_P(ConfirmAnswers, WaitOrEnd) {
  const StepCase& c = GetParam();
  const ConfirmStep step = JudgeConfirmAnswer(c.initialise, c.answer);
  EXPECT_EQ(c.waiting, step.waiting);
  if (c.waiting)
    EXPECT_EQ(c.secondsLeft, step.secondsLeft);
  else
    EXPECT_EQ(c.result, step.result);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfirmAnswers,
    ::testing::Values(
        // Polls of a verification or a change: 0 done.
        StepCase{false, 0, false, 0, 0}, StepCase{false, 0x6C1E, true, 30, 0},
        StepCase{false, 0x6C01, true, 1, 0}, StepCase{false, 0x6C00, true, 0, 0},
        StepCase{false, 0x6985, false, 0, 0x6985}, StepCase{false, 0x9302, false, 0, 0x9302},
        StepCase{false, 0x63C2, false, 0, 0x63C2}, StepCase{false, 1, false, 0, 1},
        StepCase{false, 0x8000000F, false, 0, 0x8000000F},
        // Re-personalisation: 1 done, 0 failed after the confirmation.
        StepCase{true, 1, false, 0, 0}, StepCase{true, 0, false, 0, 121},
        StepCase{true, 0x6C05, true, 5, 0}, StepCase{true, 0x9302, false, 0, 0x9302}));

// The caller's result comes from the worker alone: with no worker it is
// the dialog's failure, with a worker that never decided a failed exchange;
// neither may read as the 0 of a completed operation.
TEST(ConfirmCallResult, OnlyTheWorkersVerdictCounts) {
  struct Case {
    bool started;
    bool decided;
    std::int64_t verdict;
    std::int64_t result;
  };
  const Case cases[] = {
      {false, false, 0, -1},           {false, true, 0, -1},
      {true, false, 0, 0x8000000F},    {true, false, 0x6985, 0x8000000F},
      {true, true, 0, 0},              {true, true, 0x6985, 0x6985},
      {true, true, 0x9302, 0x9302},    {true, true, kConfirmInitialiseFailedCode, 121},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.started << c.decided << " " << c.verdict);
    EXPECT_EQ(c.result, ConfirmCallResult(c.started, c.decided, c.verdict));
  }
}

}  // namespace
}  // namespace pinui
