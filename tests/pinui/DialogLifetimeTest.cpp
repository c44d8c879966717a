// Who frees a PIN dialog's state: the end of the dialog or the last of its
// work on the stack, whichever comes last; one submission at a time.
#include "pinui/look/DialogLifetime.h"

#include <gtest/gtest.h>

namespace {

using pinui::DialogLifetime;
using pinui::DialogWorkScope;

struct CountedState {
  explicit CountedState(int* frees) : frees(frees) {}
  ~CountedState() { ++*frees; }
  int* frees;
  DialogLifetime lifetime;
};

TEST(DialogLifetime, AnIdleDialogFreesAtItsEnd) {
  DialogLifetime life;
  EXPECT_TRUE(life.idle());
  EXPECT_TRUE(life.End());
  EXPECT_TRUE(life.ended());
  EXPECT_FALSE(life.End()) << "a second end does nothing";
}

TEST(DialogLifetime, AnEndDuringASubmissionLeavesTheFreeToIt) {
  DialogLifetime life;
  ASSERT_TRUE(life.BeginSubmission());
  EXPECT_TRUE(life.submitting());
  // A second OK during the wait is dropped.
  EXPECT_FALSE(life.BeginSubmission());
  // The window goes while the key is asked.
  EXPECT_TRUE(life.End());
  EXPECT_FALSE(life.idle());
  EXPECT_TRUE(life.EndSubmission()) << "the submission frees the state";
  EXPECT_FALSE(life.submitting());
}

TEST(DialogLifetime, ASubmissionThatEndsNothingFreesNothing) {
  DialogLifetime life;
  ASSERT_TRUE(life.BeginSubmission());
  EXPECT_FALSE(life.EndSubmission());
  EXPECT_TRUE(life.idle());
  // The next OK may submit again.
  EXPECT_TRUE(life.BeginSubmission());
}

TEST(DialogLifetime, NestedWorkFreesWithTheOutermost) {
  DialogLifetime life;
  life.BeginWork();            // the setup's key query
  ASSERT_TRUE(life.BeginSubmission());
  EXPECT_TRUE(life.End());
  EXPECT_FALSE(life.EndSubmission()) << "the setup is still on the stack";
  EXPECT_TRUE(life.EndWork());
}

TEST(DialogWorkScope, FreesTheStateOnlyWhenTheDialogEndedUnderIt) {
  int frees = 0;
  auto* kept = new CountedState(&frees);
  { DialogWorkScope<CountedState> work(kept); }
  EXPECT_EQ(0, frees);
  {
    DialogWorkScope<CountedState> work(kept);
    EXPECT_TRUE(kept->lifetime.End());
    EXPECT_FALSE(kept->lifetime.idle());
    EXPECT_EQ(0, frees);
  }
  EXPECT_EQ(1, frees);
}

}  // namespace
