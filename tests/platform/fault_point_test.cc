// The fault point: the value that arms it, and the output call it fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/os_interface.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "support/platform_fixtures.h"

namespace qrs {
namespace {

#ifndef _WIN32
using test_support::ChildEnd;
using test_support::ReadAll;
using test_support::RunInChild;
using test_support::TempFolder;
#endif

TEST(PlatformFaultPoint, OnlyAWholeNumberFromOneArmsIt) {
  struct Row {
    const char* value;
    int64_t at;
  };
  const Row rows[] = {{"1", 1}, {"37", 37}, {"0", 0}, {"-2", 0}, {"", 0}, {"3x", 0}, {" 3", 0},
                      {"99999999999999999999999", 0}};
  for (const Row& r : rows) EXPECT_EQ(platform::ParseFaultPoint(r.value), r.at) << '"' << r.value << '"';
  EXPECT_EQ(platform::ParseFaultPoint(nullptr), 0);
}

#ifndef _WIN32
TEST(FaultPoint, FailsTheNthOutputCallAndCountsThemAll) {
  // The calls of one result written whole: Create, Write, SyncData, Finish
  // (flush, close), Publish, then SyncFolderOf.
  const char* const kinds[] = {"create", "write", "sync", "flush", "close", "rename", "sync-folder"};
  constexpr int kCalls = 7;
  for (int n = 0; n <= kCalls + 1; ++n) {  // 0: the variable is not set
    TempFolder dir;
    const std::string final_path = dir / "N.raw";
    ChildEnd end = RunInChild([&] {
      // This process may have counted calls of earlier tests already.
      int64_t before = IoCallCount();
      if (n == 0)
        unsetenv("RASTERSMITH_FAIL_IO");
      else
        setenv("RASTERSMITH_FAIL_IO", std::to_string(before + n).c_str(), 1);
      InitProcess();
      OutputFile f;
      std::string err;
      bool ok = f.Create(final_path, &err) && f.Write("abc", 3, &err) && f.SyncData(&err) && f.Finish(&err) &&
                f.Publish(&err) && SyncFolderOf(final_path, &err);
      std::string discarded;
      f.Discard(&discarded);
      std::string report = ok ? "ok" : err;
      return report + (IoFaultArmed() ? " armed " : " unarmed ") + std::to_string(IoCallCount() - before) + " " +
             std::to_string(before + n);
    });
    std::string report = end.report;
    std::string at = report.substr(report.rfind(' ') + 1);  // the call number the child armed
    std::string want;
    if (n >= 1 && n <= kCalls)
      want = "injected I/O fault (call " + at + ": " + kinds[n - 1] + ") armed " + std::to_string(n);
    else
      want = std::string("ok") + (n == 0 ? " unarmed " : " armed ") + std::to_string(kCalls);
    EXPECT_EQ(report, want + " " + at) << "n = " << n;
    // The result is in place exactly when the rename was not the failed call
    // or one before it; no temporary file outlives Discard.
    std::set<std::string> names = dir.Names();
    EXPECT_EQ(names, n >= 1 && n <= 6 ? std::set<std::string>{} : std::set<std::string>{"N.raw"}) << "n = " << n;
    if (names.count("N.raw") != 0) {
      EXPECT_EQ(ReadAll(final_path), "abc") << "n = " << n;
    }
  }
}
#endif  // _WIN32

}  // namespace
}  // namespace qrs
