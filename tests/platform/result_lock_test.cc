// The lock that lets one run at a time write a result.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/result_lock.h"
#include "support/platform_fixtures.h"

namespace qrs {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

using test_support::RunInChild;
using test_support::TempFolder;

TEST(ResultLock, OneHolderAtATime) {
  TempFolder dir;
  const std::string base = dir / "dem_lidar_m4";
  const std::string lock_file = dir / ".dem_lidar_m4.lock";
  auto try_in_child = [&base](bool release) {
    return RunInChild([&base, release] {
      ResultLock lock;
      std::string err;
      if (!lock.Acquire(base, &err)) return err;
      if (release) lock.Release();
      return std::string("acquired");  // without Release: the lock ends with the process
    }).report;
  };

  ResultLock held;
  std::string err;
  ASSERT_TRUE(held.Acquire(base, &err)) << err;
  EXPECT_TRUE(fs::exists(lock_file));
  EXPECT_EQ(try_in_child(true), "another run is writing this result");
  held.Release();
  EXPECT_FALSE(fs::exists(lock_file));

  EXPECT_EQ(try_in_child(true), "acquired");
  EXPECT_FALSE(fs::exists(lock_file));
  EXPECT_EQ(try_in_child(false), "acquired");  // a holder that ends without Release
  ASSERT_TRUE(held.Acquire(base, &err)) << err;
  held.Release();
  EXPECT_EQ(dir.Names(), std::set<std::string>{});
}

#endif  // _WIN32

}  // namespace
}  // namespace qrs
