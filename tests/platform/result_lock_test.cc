// The lock that lets one run at a time write a result.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>

#include "platform/os_interface.h"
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

// The lock file names its holder, in place of what a run that ended left
// in it, so that a run without the system's locks sees it held.
TEST(ResultLock, TheLockFileNamesItsHolder) {
  TempFolder dir;
  const std::string base = dir / "dem_lidar_m4";
  const std::string lock_file = dir / ".dem_lidar_m4.lock";
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  for (const char* left : {"", "2147483647 a-host-name-longer-than-this-one.example.org\n"}) {
    if (*left != '\0') std::ofstream(lock_file) << left;
    ResultLock held;
    std::string err;
    ASSERT_TRUE(held.Acquire(base, &err)) << err;
    std::ifstream in(lock_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), platform::LockHolderText(getpid(), host)) << "over " << left;
    held.Release();
  }
  EXPECT_EQ(dir.Names(), std::set<std::string>{});
}

// Without the system's locks (ENOLCK), the lock file is the lock: it names
// its holder, another run is refused while the holder runs, and a file
// whose holder has ended is taken over.
TEST(ResultLock, WithoutTheSystemsLocksTheFileIsTheLock) {
  TempFolder dir;
  const std::string base = dir / "dem_lidar_m4";
  const std::string lock_file = dir / ".dem_lidar_m4.lock";
  auto read_lock = [&lock_file] {
    std::ifstream in(lock_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string report = RunInChild([&] {
    platform::ArmLockRefusal("ENOLCK");
    ResultLock held;
    std::string err;
    if (!held.Acquire(base, &err)) return "first: " + err;
    std::string shown = read_lock();
    if (shown != platform::LockHolderText(getpid(), host)) return "lock file: " + shown;
    ResultLock second;
    if (second.Acquire(base, &err)) return std::string("a second holder");
    shown = err;
    held.Release();
    if (fs::exists(lock_file)) return std::string("lock file left");
    // One left by a process of this host that has ended is taken over.
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    std::ofstream(lock_file) << platform::LockHolderText(child, host);
    if (!held.Acquire(base, &err)) return "stale: " + err;
    held.Release();
    return shown;
  }).report;
  EXPECT_EQ(report.substr(0, report.find(" (")), "another run is writing this result") << report;
  EXPECT_NE(report.find(" on " + std::string(host) + ", by its lock file " + lock_file), std::string::npos) << report;
  EXPECT_EQ(dir.Names(), std::set<std::string>{});
}

TEST(ResultLock, HolderTexts) {
  struct Row {
    const char* text;
    bool ok;
    int64_t pid;
    const char* host;
  };
  const Row rows[] = {{"12 node7\n", true, 12, "node7"}, {"12 node7", false, 0, ""}, {"", false, 0, ""},
                      {"x node7\n", false, 0, ""},       {"0 node7\n", false, 0, ""},  {"12 \n", false, 0, ""},
                      {"12 a b\n", false, 0, ""},        {" 12 a\n", false, 0, ""},
                      {"99999999999 a\n", false, 0, ""}};
  for (const Row& row : rows) {
    int64_t pid = 0;
    std::string host;
    EXPECT_EQ(platform::ParseLockHolder(row.text, &pid, &host), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(platform::LockHolderText(pid, host), row.text);
    }
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace qrs
