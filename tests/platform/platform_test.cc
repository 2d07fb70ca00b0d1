// The platform layer against the system itself: what is left in a folder
// after result files are written, published, discarded or interrupted, how
// locks exclude a second process, and what the fault point fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/os_interface.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qrs {
namespace {

namespace fs = std::filesystem;

bool IsHex12(const std::string& s) {
  return s.size() == 12 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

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

TEST(PlatformNames, AModuleNowhereNamesTheOtherPlacesTried) {
  struct Row {
    std::vector<std::string> files;
    const char* text;
  };
  const Row rows[] = {
      {{}, "gone"},
      {{"a"}, "gone"},
      {{"a", "b"}, "gone (nor at b)"},
      {{"a", "b", "c"}, "gone (nor at b, nor at c)"},
  };
  for (const Row& r : rows) EXPECT_EQ(platform::NoModuleAt("gone", r.files), r.text) << r.files.size();
}

// The size of the system's pages, and the first whole one in a buffer.
size_t PageSize() {
#ifdef _WIN32
  return 4096;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

unsigned char* FirstWholePage(std::vector<unsigned char>& buffer) {
  return buffer.data() + (PageSize() - reinterpret_cast<uintptr_t>(buffer.data()) % PageSize());
}

// Memory about to be freed gives back only the whole pages inside it: the
// bytes around them, which may be the C library's records of its heap or
// another allocation's, are untouched, wherever the block starts. One block
// by DiscardMemory, or with a second one (its one whole page the span's
// seventh) by DiscardMemoryBlocks.
TEST(PlatformMemory, DiscardKeepsTheBytesAroundTheWholePagesInside) {
  const size_t kPage = PageSize();
  const size_t kSpan = 8 * kPage;
  for (bool batch : {false, true}) {
    for (size_t start : {size_t{0}, size_t{1}, kPage - 8, kPage + 100}) {
      for (size_t bytes : {size_t{0}, kPage - 1, kPage, 3 * kPage + 17}) {
        SCOPED_TRACE("block at " + std::to_string(start) + ", " + std::to_string(bytes) + " bytes" +
                     (batch ? ", with another" : ""));
        std::vector<unsigned char> buffer(kSpan + kPage, 0xAB);
        unsigned char* base = FirstWholePage(buffer);
        std::vector<std::pair<size_t, size_t>> spans = {{start, bytes}};  // offset, bytes
        if (batch) {
          spans.push_back({5 * kPage + 3, 2 * kPage + 9});
          std::vector<MemoryBlock> blocks;
          for (auto [at, n] : spans) blocks.push_back({base + at, n});
          DiscardMemoryBlocks(blocks.data(), blocks.size());
        } else {
          DiscardMemory(base + start, bytes);
        }
        size_t changed_outside = 0;
        for (size_t i = 0; i < kSpan; ++i) {
          bool inside = false;
          for (auto [at, n] : spans) inside = inside || (i >= at && i < at + n);
          if (!inside && base[i] != 0xAB) ++changed_outside;
        }
        EXPECT_EQ(changed_outside, 0u);
        // The whole pages inside are given back (zeros once touched again, on Linux).
#ifdef __linux__
        for (auto [at, n] : spans) {
          size_t first = (at + kPage - 1) / kPage * kPage, last = (at + n) / kPage * kPage;
          for (size_t i = first; i < last; ++i) ASSERT_EQ(base[i], 0) << "at " << i;
        }
#endif
      }
    }
  }
}

// More blocks than one request to the system takes (1024): each one-page
// block is given back, and the page kept between each two is not.
TEST(PlatformMemory, DiscardOfManyBlocksGivesBackEveryOne) {
  const size_t kPage = PageSize();
  constexpr size_t kBlocks = 2500;
  std::vector<unsigned char> buffer((2 * kBlocks + 1) * kPage, 0xAB);
  unsigned char* base = FirstWholePage(buffer);
  std::vector<MemoryBlock> blocks;
  for (size_t k = 0; k < kBlocks; ++k) blocks.push_back({base + 2 * k * kPage, kPage});
  DiscardMemoryBlocks(blocks.data(), blocks.size());
  size_t kept_wrong = 0, discarded_wrong = 0;
  for (size_t k = 0; k < kBlocks; ++k) {
    const unsigned char* block = base + 2 * k * kPage;
    if (k + 1 < kBlocks && std::count(block + kPage, block + 2 * kPage, 0xAB) != static_cast<std::ptrdiff_t>(kPage))
      ++kept_wrong;
#ifdef __linux__
    if (std::count(block, block + kPage, 0) != static_cast<std::ptrdiff_t>(kPage)) ++discarded_wrong;
#endif
  }
  EXPECT_EQ(kept_wrong, 0u) << "pages between the blocks changed";
  EXPECT_EQ(discarded_wrong, 0u) << "blocks not given back";
}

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

#ifndef _WIN32

// A folder of its own below the system's temporary folder, removed with
// everything in it.
class TempFolder {
 public:
  explicit TempFolder(const fs::path& parent = fs::temp_directory_path()) {
    std::string tmpl = (parent / "rastersmith-platform-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    if (path_.empty()) return;
    // Folders a test made read-only must let their entries go.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // The names in the folder (not below it).
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.insert(entry.path().filename().string());
    return names;
  }

 private:
  fs::path path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What a child process did: the text it reported, and how it ended.
struct ChildEnd {
  std::string report;
  bool exited = false;
  int status = -1;     // its exit status, when it exited
  int signal = 0;      // the signal that ended it, otherwise
};

// Runs `body` in a child process; what it returns is the report. The child
// never returns into the test: it ends with _exit. A generous alarm turns
// a hang into a failure instead of a stuck test run.
ChildEnd RunInChild(const std::function<std::string()>& body) {
  ChildEnd end;
  int fds[2];
  if (pipe(fds) != 0) {
    end.report = "pipe failed";
    return end;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(60);
    std::string report = body();
    ssize_t w = write(fds[1], report.data(), report.size());
    (void)w;
    _exit(0);
  }
  close(fds[1]);
  char buf[512];
  ssize_t r;
  while ((r = read(fds[0], buf, sizeof buf)) > 0 || (r < 0 && errno == EINTR))
    if (r > 0) end.report.append(buf, static_cast<size_t>(r));
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  end.exited = WIFEXITED(status);
  end.status = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return end;
}

// ".<final>.<12 hex digits>.tmp"
bool IsTempName(const std::string& name, const std::string& final_name) {
  const std::string head = "." + final_name + ".";
  const std::string tail = ".tmp";
  return name.size() == head.size() + 12 + tail.size() && name.compare(0, head.size(), head) == 0 &&
         IsHex12(name.substr(head.size(), 12)) && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(OutputFile, FinalNameUntouchedUntilPublish) {
  TempFolder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string final_path = dir / "N.raw";
  WriteAll(final_path, "earlier");

  OutputFile f;
  std::string err;
  ASSERT_TRUE(f.Create(final_path, &err)) << err;
  EXPECT_EQ(f.final_name(), final_path);
  EXPECT_EQ(fs::path(f.temp_name()).parent_path(), dir.path());
  EXPECT_TRUE(IsTempName(fs::path(f.temp_name()).filename().string(), "N.raw")) << f.temp_name();
  ASSERT_TRUE(f.Write("new ", 4, &err)) << err;
  ASSERT_TRUE(f.Write("bytes", 5, &err)) << err;
  ASSERT_TRUE(f.Finish(&err)) << err;
  EXPECT_EQ(ReadAll(final_path), "earlier");
  EXPECT_EQ(ReadAll(f.temp_name()), "new bytes");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"N.raw", fs::path(f.temp_name()).filename().string()}));

  ASSERT_TRUE(f.Publish(&err)) << err;
  EXPECT_EQ(ReadAll(final_path), "new bytes");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"N.raw"});
  EXPECT_TRUE(f.Discard(&err)) << err;  // nothing left to do: the result stays
  EXPECT_EQ(ReadAll(final_path), "new bytes");
  EXPECT_TRUE(SyncFolderOf(final_path, &err)) << err;
}

// A file on a tmpfs has its size, in zeros, from Reserve on; on any other
// file system Reserve leaves it as it was. Either way it ends as written.
TEST(OutputFile, ReserveGivesAFileOnATmpfsItsSizeAtOnce) {
  auto on_tmpfs = [](const fs::path& p) {
#if defined(__linux__)
    struct statfs s;
    return statfs(p.c_str(), &s) == 0 && s.f_type == 0x01021994;
#else
    (void)p;
    return false;
#endif
  };
  std::vector<fs::path> parents = {fs::temp_directory_path()};
  if (on_tmpfs("/dev/shm") && !on_tmpfs(parents[0])) parents.push_back("/dev/shm");
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * 4096 + 100; ++i) bytes += std::to_string(i) + " ";
  for (const fs::path& parent : parents) {
    SCOPED_TRACE(parent.string());
    TempFolder dir(parent);
    ASSERT_FALSE(dir.path().empty());
    OutputFile f;
    std::string err;
    ASSERT_TRUE(f.Create(dir / "R.raw", &err)) << err;
    f.Reserve(static_cast<int64_t>(bytes.size()));
    const bool reserved = on_tmpfs(parent);
    EXPECT_EQ(ReadAll(f.temp_name()), reserved ? std::string(bytes.size(), '\0') : std::string());
    ASSERT_TRUE(f.Write(bytes.data(), 5000, &err)) << err;
    ASSERT_TRUE(f.Write(bytes.data() + 5000, bytes.size() - 5000, &err)) << err;
    ASSERT_TRUE(f.Finish(&err)) << err;
    EXPECT_EQ(ReadAll(f.temp_name()), bytes);
    EXPECT_TRUE(f.Discard(&err)) << err;
  }
}

TEST(OutputFile, DiscardLeavesOnlyTheEarlierFile) {
  enum Stage { kWritten, kFinished, kDestroyed };
  for (Stage stage : {kWritten, kFinished, kDestroyed}) {
    TempFolder dir;
    const std::string final_path = dir / "N.txt";
    WriteAll(final_path, "earlier");
    std::string err;
    {
      OutputFile f;
      ASSERT_TRUE(f.Create(final_path, &err)) << err;
      ASSERT_TRUE(f.Write("new", 3, &err)) << err;
      if (stage == kFinished) {
        ASSERT_TRUE(f.Finish(&err)) << err;
      }
      if (stage != kDestroyed) {
        EXPECT_TRUE(f.Discard(&err)) << err;
        EXPECT_TRUE(f.Discard(&err)) << "a second Discard has nothing to do";
        std::string why;
        EXPECT_FALSE(f.Publish(&why)) << "stage " << stage;
      }
    }
    EXPECT_EQ(dir.Names(), std::set<std::string>{"N.txt"}) << "stage " << stage;
    EXPECT_EQ(ReadAll(final_path), "earlier") << "stage " << stage;
  }
}

TEST(OutputFile, PublishReplacesALinkWithoutWritingThroughIt) {
  for (bool symbolic : {true, false}) {
    TempFolder dir;
    const std::string target = dir / "target";
    const std::string final_path = dir / "N.hdr";
    WriteAll(target, "old");
    ASSERT_EQ(symbolic ? symlink(target.c_str(), final_path.c_str()) : link(target.c_str(), final_path.c_str()), 0);

    OutputFile f;
    std::string err;
    ASSERT_TRUE(f.Create(final_path, &err)) << err;
    ASSERT_TRUE(f.Write("new", 3, &err)) << err;
    ASSERT_TRUE(f.Finish(&err)) << err;
    ASSERT_TRUE(f.Publish(&err)) << err;

    EXPECT_EQ(ReadAll(target), "old") << (symbolic ? "symbolic" : "hard") << " link";
    struct stat st;
    ASSERT_EQ(lstat(final_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(ReadAll(final_path), "new");
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"N.hdr", "target"}));
  }
}

TEST(OutputFile, CreateFailsWithTheSystemsReason) {
  TempFolder dir;
  const std::string locked = dir / "locked";
  ASSERT_TRUE(fs::create_directory(locked));
  // The run must reach the system as a user the permissions apply to.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  struct Row {
    std::string final_path;
    int error_number;
  };
  const Row rows[] = {{dir / "absent/N.raw", ENOENT}, {locked + "/N.raw", EACCES}};
  for (const Row& r : rows) {
    ChildEnd end = RunInChild([&r] {
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return std::string("cannot become nobody");
      OutputFile f;
      std::string err;
      if (f.Create(r.final_path, &err)) return std::string("created");
      return err;
    });
    EXPECT_EQ(end.report, std::strerror(r.error_number)) << r.final_path;
  }
  EXPECT_EQ(dir.Names(), std::set<std::string>{"locked"});
  EXPECT_TRUE(fs::is_empty(locked));
}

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

TEST(Interrupt, RemovesTheTemporaryAndLockFilesOfTheRun) {
  struct Row {
    int sig;
    const char* name;
    int status;
  };
  const Row rows[] = {{SIGINT, "SIGINT", 130}, {SIGTERM, "SIGTERM", 143}, {SIGHUP, "SIGHUP", 129}};
  for (const Row& r : rows) {
    TempFolder top;
    const std::string dir = top / "F";
    ASSERT_TRUE(fs::create_directory(dir));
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
    for (const auto& entry : fs::directory_iterator(dir)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"done.txt"}) << r.name;
    EXPECT_EQ(ReadAll(dir + "/done.txt"), "kept");
    EXPECT_EQ(ReadAll(said),
              std::string("\nrastersmith: interrupted by ") + r.name + "; the files of this run were removed\n");
  }
}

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

#ifdef __linux__
TEST(UsableCores, FollowsTheAffinityMask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  int allowed = CPU_COUNT(&set);
  int cores = UsableCores();
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, allowed);

  int first = 0;
  while (!CPU_ISSET(first, &set)) ++first;
  ChildEnd end = RunInChild([first] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return std::string("sched_setaffinity failed");
    return std::to_string(UsableCores());
  });
  EXPECT_EQ(end.report, "1");
}

// The folder LoadProgramModule takes its places from: this test program's,
// where the build puts the fixture module.
fs::path TestProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

TEST(ProgramModule, LoadsTheFirstPlaceThereFromTheProgramsFolderNotTheCurrentOne) {
  // The current folder holds a module of the first place's name, which is
  // not looked at: places are the program's.
  TempFolder dir;
  fs::copy_file(TestProgramFolder() / RASTERSMITH_MODULE_FIXTURE, dir / "elsewhere.so");
  fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  std::string path, err;
  void* answer = LoadProgramModule({"elsewhere.so", std::string("x/../") + RASTERSMITH_MODULE_FIXTURE},
                                   "rastersmith_fixture_answer", &path, &err);
  fs::current_path(saved);
  ASSERT_NE(answer, nullptr) << err;
  EXPECT_EQ(path, (TestProgramFolder() / RASTERSMITH_MODULE_FIXTURE).string());
  EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 42);
}

TEST(ProgramModule, FailuresNameTheFileAndTheSystemsReason) {
  const fs::path folder = TestProgramFolder();
  // A file beside the program that is no library, removed at the end.
  const std::string junk = "not_a_module_" + std::to_string(getpid()) + ".so";
  struct RemovedAtEnd {
    fs::path file;
    ~RemovedAtEnd() {
      std::error_code ec;
      fs::remove(file, ec);
    }
  } junk_file{folder / junk};
  WriteAll(junk_file.file.string(), "not a library\n");
  struct Row {
    std::vector<std::string> places;
    const char* symbol;
    std::string path;
    std::string err;  // empty: any reason of the system's, which does not name the file again
  };
  const std::string none = std::strerror(ENOENT);
  const Row rows[] = {
      {{"no_such_a.so"}, "f", (folder / "no_such_a.so").string(), none},
      {{"no_such_a.so", "x/../no_such_b.so", "../no_such_c.so"},
       "f",
       (folder / "no_such_a.so").string(),
       none + " (nor at " + (folder / "no_such_b.so").string() + ", nor at " +
           (folder.parent_path() / "no_such_c.so").string() + ")"},
      {{RASTERSMITH_MODULE_FIXTURE},
       "no_such_function",
       (folder / RASTERSMITH_MODULE_FIXTURE).string(),
       "it has no function no_such_function"},
      {{"no_such_a.so", junk}, "f", (folder / junk).string(), ""},
  };
  for (const Row& r : rows) {
    std::string path, err;
    EXPECT_EQ(LoadProgramModule(r.places, r.symbol, &path, &err), nullptr) << r.places.back();
    EXPECT_EQ(path, r.path);
    if (!r.err.empty()) {
      EXPECT_EQ(err, r.err);
    } else {
      EXPECT_FALSE(err.empty()) << r.path;
      EXPECT_EQ(err.find(r.path), std::string::npos) << err;
    }
  }
}
#endif

#endif  // _WIN32

}  // namespace
}  // namespace qrs
