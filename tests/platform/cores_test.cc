// The cores the program may use, under the affinity mask it runs with.
#include <gtest/gtest.h>

#include <string>

#include "platform/cores.h"
#include "support/platform_fixtures.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace qrs {
namespace {

#if !defined(_WIN32) && defined(__linux__)
using test_support::ChildEnd;
using test_support::RunInChild;

TEST(UsableCores, FollowsTheAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  int allowed = CPU_COUNT(&set);
  int cores = UsableCores();
  EXPECT_GE(cores, 1);
  // The count may come out below the mask's, but not above it, so only bounds are checked.
  EXPECT_LE(cores, allowed);

  // CPU 0 may lie outside the mask, so the child gets the lowest CPU known to be allowed.
  int first = 0;
  while (!CPU_ISSET(first, &set)) ++first;
  // The mask is narrowed in a child, so this process keeps its own for later tests.
  ChildEnd end = RunInChild([first] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return std::string("sched_setaffinity failed");
    return std::to_string(UsableCores());
  });
  EXPECT_EQ(end.report, "1");
}
#endif

}  // namespace
}  // namespace qrs
