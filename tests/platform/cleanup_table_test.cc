// The table of files an interrupt removes: which files hold a slot of it.
#include <gtest/gtest.h>

#include <string>

#include "platform/os_interface.h"

namespace qrs {
namespace {

// A file that is not made (a name taken, a failure) gives its slot of the
// table back, so that a run trying many names never runs out of slots; one
// that is made holds its slot, ready for the interrupt.
TEST(CleanupTable, OnlyAFileMadeKeepsItsSlot) {
  std::string err;
  for (int k = 0; k < 2 * platform::kCleanupSlots; ++k) {
    const platform::Attempt outcome = k % 2 == 0 ? platform::Attempt::kTryAgain : platform::Attempt::kFailed;
    int slot = -1;
    int calls = 0;
    ASSERT_EQ(platform::MakeRegistered("never-made", &slot, &err,
                                       [&] {
                                         ++calls;
                                         return outcome;
                                       }),
              outcome)
        << "attempt " << k << ": " << err;
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(slot, -1) << "attempt " << k;
  }
  int made = -1;
  ASSERT_EQ(platform::MakeRegistered("made", &made, &err, [] { return platform::Attempt::kDone; }),
            platform::Attempt::kDone)
      << err;
  ASSERT_GE(made, 0);
  EXPECT_TRUE(platform::HoldCleanupSlot(made)) << "the slot is ready";
  platform::FreeCleanupSlot(made);

  // A name the table cannot hold is refused before anything is made.
  int calls = 0;
  int slot = -1;
  EXPECT_EQ(platform::MakeRegistered(std::string(platform::kCleanupPathMax, 'n'), &slot, &err,
                                     [&] {
                                       ++calls;
                                       return platform::Attempt::kDone;
                                     }),
            platform::Attempt::kFailed);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(err, "the name is too long");
}

}  // namespace
}  // namespace qrs
