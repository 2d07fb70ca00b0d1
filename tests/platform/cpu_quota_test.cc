// The cores a cgroup's CPU quota allows, from the texts of its files.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/os_interface.h"

namespace qrs {
namespace {

TEST(PlatformCores, CgroupQuotaTexts) {
  struct Row {
    const char* cpu_max;
    bool quota;
    int cores;
  };
  const Row rows[] = {
      {"max 100000\n", false, 0}, {"150000 100000\n", true, 2}, {"50000 100000", true, 1},
      {"200000 100000\n", true, 2}, {"100001 100000\n", true, 2}, {"0 100000\n", false, 0},
      {"", false, 0},           {"100000", false, 0},          {"x 100000", false, 0},
  };
  for (const Row& r : rows) {
    int64_t quota = 0, period = 0;
    EXPECT_EQ(platform::ParseCpuMax(r.cpu_max, &quota, &period), r.quota) << r.cpu_max;
    if (r.quota) {
      EXPECT_EQ(platform::QuotaCores(quota, period), r.cores) << r.cpu_max;
    }
  }
  // cgroup v1: cpu.cfs_quota_us is -1 when there is no quota.
  int64_t v1_quota = 0;
  ASSERT_TRUE(platform::ParseInteger("-1\n", &v1_quota));
  EXPECT_EQ(platform::QuotaCores(v1_quota, 100000), 0);
  ASSERT_TRUE(platform::ParseInteger(" 250000\n", &v1_quota));
  EXPECT_EQ(platform::QuotaCores(v1_quota, 100000), 3);
  EXPECT_FALSE(platform::ParseInteger("12 cores", &v1_quota));
}

}  // namespace
}  // namespace qrs
