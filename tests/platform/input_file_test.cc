// Input files against the system: what is refused, what is read, the
// stamp that tells a file rewritten, and a mapped file cut short or grown
// while it is open, and the bus errors the handler leaves to end the
// process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "platform/input_file.h"
#include "support/platform_fixtures.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace qrs {
namespace {

#ifndef _WIN32
using test_support::ChildEnd;
using test_support::RunInChild;
using test_support::TempFolder;
using test_support::WriteAll;

TEST(InputFile, RefusesWhatIsNotARegularFile) {
  TempFolder dir;
  const std::string fifo = dir / "pts.xyz";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    std::string path;
    const char* reason;
  };
  // The FIFO has no writer: an open that waited for one would never return.
  const Row rows[] = {{fifo, "not a regular file: a FIFO"},
                      {dir.path().string(), "not a regular file: a folder"},
                      {"/dev/null", "not a regular file: a device"}};
  for (const Row& r : rows) {
    ChildEnd end = RunInChild([&r] {
      InputFile f;
      std::string err;
      return f.Open(r.path, &err) ? std::string("opened") : err;
    });
    EXPECT_TRUE(end.exited) << r.path << " ended by signal " << end.signal;
    EXPECT_EQ(end.report, r.reason) << r.path;
  }
}

TEST(InputFile, ReadsARegularFileAndItsStampFollowsARewrite) {
  TempFolder dir;
  const std::string path = dir / "pts.xyz";
  WriteAll(path, "1 2 3\n");
  InputFile f;
  std::string err;
  ASSERT_TRUE(f.Open(path, &err)) << err;
  char buf[16];
  size_t got = 0;
  ASSERT_TRUE(f.ReadAt(2, buf, sizeof buf, &got, &err)) << err;
  EXPECT_EQ(std::string(buf, got), "2 3\n");
  FileStamp before, after;
  ASSERT_TRUE(f.Stamp(&before, &err)) << err;
  EXPECT_EQ(before.size, 6);
  WriteAll(path, "1 2 3\n4 5 6\n");
  ASSERT_TRUE(f.Stamp(&after, &err)) << err;
  EXPECT_EQ(after.size, 12);
  EXPECT_NE(before, after);
  FileStamp again;
  ASSERT_TRUE(f.Stamp(&again, &err)) << err;
  EXPECT_EQ(after, again);
}

// A mapped file cut short while it is open: what lies past its new end
// reads as zeros instead of ending the process, CutShort says so, and
// ReadAt gives the file as it now is. Run in a child, so that a bus error
// fails the test instead of the test program.
TEST(InputFile, AMappedFileCutShortReadsAsZerosAndSaysSo) {
  TempFolder dir;
  const std::string path = dir / "pts.xyz";
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::string text;
  while (text.size() < 4 * page) text += "500000.00 4100000.00 123.45\n";
  WriteAll(path, text);
  ChildEnd end = RunInChild([&] {
    InputFile f;
    std::string err;
    if (!f.Open(path, &err)) return "open: " + err;
    int64_t size = 0;
    const char* m = f.Mapped(&size);
    if (m == nullptr || size != static_cast<int64_t>(text.size())) return std::string("not mapped whole");
    if (std::string(m, text.size()) != text || f.CutShort()) return std::string("not the file");
    if (truncate(path.c_str(), static_cast<off_t>(page + 10)) != 0) return std::string("truncate failed");
    std::string now(m, text.size());  // faults past the new end
    if (now.compare(0, page + 10, text, 0, page + 10) != 0) return std::string("the kept part changed");
    if (now.find_first_not_of('\0', 2 * page) != std::string::npos) return std::string("no zeros past the end");
    if (!f.CutShort()) return std::string("not said cut short");
    char buf[64];
    size_t got = 0;
    if (!f.ReadAt(static_cast<int64_t>(page), buf, sizeof buf, &got, &err) || got != 10) return std::string("read");
    // Letting the pages go and reading them again gives the same.
    f.LetGo(0, 4 * page);
    if (std::string(m, page + 10) != text.substr(0, page + 10)) return std::string("let go, read again");
    // Grown back to its old size, it is still cut short: the mapping holds
    // zeros where the file holds text again.
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(text.size() - page - 10, ' ');
    if (f.Mapped(&size) == nullptr || size != static_cast<int64_t>(text.size())) return std::string("not its old size");
    if (!f.CutShort()) return std::string("grown back, not said cut short");
    return std::string("ok");
  });
  EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
  EXPECT_EQ(end.report, "ok");
}

// Whether the tests run under AddressSanitizer, which handles bus errors.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A bus error that is no fault of a read of a mapped input file ends the
// process as it would without the handler: one sent to it (even one whose
// address lies in the mapping), and a fault in a mapping of the file made
// elsewhere; SetFileMapping(false) leaves files unmapped.
TEST(InputFile, OtherBusErrorsStillEndTheProcess) {
  TempFolder dir;
  const std::string path = dir / "pts.xyz";
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const std::string other_path = dir / "other.xyz";
  const std::string text(2 * page, ' ');
  WriteAll(path, text);
  WriteAll(other_path, text);
  struct Row {
    const char* name;
    std::function<void(const char* mapped)> bus_error;
  };
  const Row rows[] = {
      {"sent", [](const char*) { raise(SIGBUS); }},
#ifdef SYS_rt_tgsigqueueinfo
      {"sent, with an address in the mapping",
       [&](const char* mapped) {
         siginfo_t info;
         std::memset(&info, 0, sizeof info);
         info.si_signo = SIGBUS;
         info.si_code = SI_QUEUE;
         info.si_addr = const_cast<char*>(mapped) + page;
         syscall(SYS_rt_tgsigqueueinfo, getpid(), static_cast<pid_t>(syscall(SYS_gettid)), SIGBUS, &info);
       }},
#endif
      {"a fault in another mapping of the file",
       [&](const char*) {
         int fd = open(other_path.c_str(), O_RDONLY);
         void* other = mmap(nullptr, text.size(), PROT_READ, MAP_SHARED, fd, 0);
         if (other == MAP_FAILED || truncate(other_path.c_str(), 0) != 0) return;
         volatile char c = static_cast<const char*>(other)[page];
         (void)c;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ChildEnd end = RunInChild([&] {
      InputFile f;
      std::string err;
      if (!f.Open(path, &err)) return "open: " + err;
      int64_t size = 0;
      const char* mapped = f.Mapped(&size);
      if (mapped == nullptr) return std::string("not mapped");
      row.bus_error(mapped);
      return std::string("went on");
    });
    EXPECT_EQ(end.report, "");
    if (kAddressSanitizer) {
      // Its handler, the one before ours, reports the bus error and exits.
      EXPECT_TRUE(end.exited && end.status == 1) << end.status;
    } else {
      EXPECT_FALSE(end.exited) << end.status;
      EXPECT_EQ(end.signal, SIGBUS);
    }
  }

  SetFileMapping(false);
  InputFile unmapped;
  std::string err;
  ASSERT_TRUE(unmapped.Open(path, &err)) << err;
  SetFileMapping(true);
  int64_t size = -1;
  EXPECT_EQ(unmapped.Mapped(&size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(unmapped.CutShort());
}

// A mapped file that grows while it is open is not cut short: its mapped
// bytes are still the file's, and what lies past them is read by ReadAt.
TEST(InputFile, AMappedFileThatGrowsIsNotCutShort) {
  TempFolder dir;
  const std::string path = dir / "pts.xyz";
  const std::string text = "500000.00 4100000.00 123.45\n";
  WriteAll(path, text);
  InputFile f;
  std::string err;
  ASSERT_TRUE(f.Open(path, &err)) << err;
  int64_t size = 0;
  const char* m = f.Mapped(&size);
  ASSERT_NE(m, nullptr);
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
  EXPECT_EQ(f.Mapped(&size), nullptr);
  EXPECT_FALSE(f.CutShort());
  EXPECT_EQ(std::string(m, text.size()), text);
  char buf[64];
  size_t got = 0;
  ASSERT_TRUE(f.ReadAt(static_cast<int64_t>(text.size()), buf, sizeof buf, &got, &err)) << err;
  EXPECT_EQ(std::string(buf, got), text);
}

#endif  // _WIN32

}  // namespace
}  // namespace qrs
