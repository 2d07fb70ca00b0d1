// The names of a result's temporary and lock files, of its folder, and the
// random part of a temporary name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/os_interface.h"
#include "support/platform_fixtures.h"

namespace qrs {
namespace {

using test_support::IsHex12;

TEST(PlatformNames, TemporaryLockAndFolderNames) {
  struct Row {
    const char* path;
    const char* temp;  // with the random part "R"
    const char* lock;
    const char* folder;
  };
  const Row rows[] = {
      {"images/F/dem_lidar_m4.raw", "images/F/.dem_lidar_m4.raw.R.tmp", "images/F/.dem_lidar_m4.raw.lock",
       "images/F/"},
      {"/tmp/x/N.ext", "/tmp/x/.N.ext.R.tmp", "/tmp/x/.N.ext.lock", "/tmp/x/"},
#ifdef _WIN32
      {"c:\\images\\F\\N.ext", "c:\\images\\F\\.N.ext.R.tmp", "c:\\images\\F\\.N.ext.lock", "c:\\images\\F\\"},
      {"a/b\\c", "a/b\\.c.R.tmp", "a/b\\.c.lock", "a/b\\"},  // the last separator of either kind
#else
      {"a/b\\c", "a/.b\\c.R.tmp", "a/.b\\c.lock", "a/"},  // a backslash is part of a POSIX name
#endif
      {"N", ".N.R.tmp", ".N.lock", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(platform::TempNameFor(r.path, "R"), r.temp) << r.path;
    EXPECT_EQ(platform::LockNameFor(r.path), r.lock) << r.path;
    EXPECT_EQ(platform::FolderOf(r.path), r.folder) << r.path;
  }
}

TEST(PlatformNames, RandomPartIsTwelveHexDigitsThatDiffer) {
  std::set<std::string> seen;
  for (int k = 0; k < 64; ++k) {
    std::string hex = platform::RandomHex(12);
    EXPECT_TRUE(IsHex12(hex)) << hex;
    seen.insert(hex);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace qrs
