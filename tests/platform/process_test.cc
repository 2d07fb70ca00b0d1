// The process as a whole: what an interrupt leaves of the files of a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/os_interface.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "platform/result_lock.h"
#include "platform/system_error.h"
#include "support/platform_fixtures.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace qrs {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

using test_support::ChildEnd;
using test_support::ReadAll;
using test_support::RunInChild;
using test_support::TempFolder;

// The descriptors left under the process's limit, and the failures for
// want of them, counted on the thread that met them.
TEST(Descriptors, FreeUnderTheLimitAndShortagesOfTheThread) {
  TempFolder dir;
  const std::string path = dir / "p.xyz";
  { std::ofstream(path) << "1 2 3\n"; }
  // The limit set here holds for the whole process, so it is lowered in a child, and the string
  // the child returns comes back as the report.
  const std::string report = RunInChild([&path] {
    const rlimit limit{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit");
    const int64_t free = FreeDescriptors();
    // With the three standard streams open, at most 64 - 3 = 61 are free; more than 4 must be, or
    // the four opens below would not fit.
    if (free <= 4 || free > 61) return "free: " + std::to_string(free);
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) held.push_back(open(path.c_str(), O_RDONLY));
    if (FreeDescriptors() != free - 4) return "free after 4 opened: " + std::to_string(FreeDescriptors());
    while (FreeDescriptors() > 0) held.push_back(open(path.c_str(), O_RDONLY));
    // The loop above has used up the free descriptors, so the creation below must fail and raise
    // this count by exactly one.
    const uint64_t before = DescriptorShortages();
    std::string err;
    platform::OsFile made = platform::kNoFile;
    if (platform::CreateNewFile(path + ".new", &made, &err) != platform::Attempt::kFailed)
      return std::string("made with no descriptor left");
    if (DescriptorShortages() != before + 1) return "shortages: " + std::to_string(DescriptorShortages() - before);
    // An open that failed left -1 in the list.
    for (int fd : held)
      if (fd >= 0) close(fd);
    // A new thread has met no shortage, so it must read 0 although this one has counted; the join
    // comes before the value is read.
    uint64_t other = 0;
    std::thread([&other] { other = DescriptorShortages(); }).join();
    if (other != 0) return "another thread's: " + std::to_string(other);
    // Success returns the text the failed creation left, which the parent searches for the
    // system's words for EMFILE; the other returns lack them.
    return err;
  }).report;
  EXPECT_NE(report.find(SystemErrorText(EMFILE)), std::string::npos) << report;
}

TEST(Interrupt, RemovesTheTemporaryAndLockFilesOfTheRun) {
  struct Row {
    int sig;
    const char* name;
    int status;
  };
  // The status is 128 plus the signal's number: SIGINT is 2, so 130; SIGTERM 15, so 143; SIGHUP 1,
  // so 129.
  const Row rows[] = {{SIGINT, "SIGINT", 130}, {SIGTERM, "SIGTERM", 143}, {SIGHUP, "SIGHUP", 129}};
  for (const Row& r : rows) {
    TempFolder top;
    const std::string dir = top / "F";
    ASSERT_TRUE(fs::create_directory(dir));
    // Kept outside F, so that the listing of F holds the run's files alone.
    const std::string said = top / "stderr";
    ChildEnd end = RunInChild([&] {
      int fd = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) return std::string("cannot redirect standard error");
      InitProcess();
      std::string err;
      OutputFile done;  // published before the interrupt: it stays
      if (!done.Create(dir + "/done.txt", &err) || !done.Write("kept", 4, &err) || !done.Finish(&err) ||
          !done.Publish(&err))
        return err;
      // At the signal the run holds a lock, a file still being written and one finished but not
      // published. All are still in scope, so no destructor has removed them beforehand.
      ResultLock lock;
      OutputFile open_file, finished;
      if (!lock.Acquire(dir + "/dem_lidar_m4", &err) || !open_file.Create(dir + "/dem_lidar_m4.raw", &err) ||
          !open_file.Write("partial", 7, &err) || !finished.Create(dir + "/dem_lidar_m4.txt", &err) ||
          !finished.Finish(&err))
        return err;
      kill(getpid(), r.sig);
      return std::string("still running after ") + r.name;
    });
    EXPECT_EQ(end.report, "") << r.name;
    EXPECT_TRUE(end.exited) << r.name;
    EXPECT_EQ(end.status, r.status) << r.name;
    EXPECT_EQ(top.Names(), (std::set<std::string>{"F", "stderr"})) << r.name;
    std::set<std::string> left;
    // The iterator yields dot files too, so a lock file left behind would show.
    for (const auto& entry : fs::directory_iterator(dir)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"done.txt"}) << r.name;
    EXPECT_EQ(ReadAll(dir + "/done.txt"), "kept");
    // Compared whole: the message must appear once, with nothing else on standard error.
    EXPECT_EQ(ReadAll(said),
              std::string("\nrastersmith: interrupted by ") + r.name + "; the files of this run were removed\n");
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace qrs
