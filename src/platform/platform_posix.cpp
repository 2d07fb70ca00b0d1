// The platform layer on POSIX systems (Linux first; any POSIX system builds).
#include <dlfcn.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace qrs {

using platform::HasNul;
using platform::InjectedFault;

namespace {

// The interrupt handler's messages, made before any signal can come.
constexpr const char kInterruptedBy[] = "\nrastersmith: interrupted by ";
constexpr const char kFilesRemoved[] = "; the files of this run were removed\n";

void WriteAll(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void UnlinkQuietly(const char* native) { unlink(native); }

void PauseBriefly() {
  timespec ms{0, 1000000};
  nanosleep(&ms, nullptr);
}

void OnInterrupt(int sig) {
  int saved = errno;
  platform::RemoveRegisteredFiles(UnlinkQuietly, PauseBriefly);
  const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
  WriteAll(STDERR_FILENO, kInterruptedBy, sizeof kInterruptedBy - 1);
  WriteAll(STDERR_FILENO, name, std::strlen(name));
  WriteAll(STDERR_FILENO, kFilesRemoved, sizeof kFilesRemoved - 1);
  errno = saved;
  _exit(128 + sig);
}

// Holds SIGINT, SIGTERM and SIGHUP off this thread while a file of the
// cleanup table changes hands, so that the handler never runs in the middle
// of it here; on another thread it waits for the change to end.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t saved_;
};

std::string Errno() { return SystemErrorText(errno); }

// Removes the file at `path` that cleanup slot *slot guards (if any), and
// frees the slot; a file already gone is no failure.
bool RemoveGuarded(int* slot, const std::string& path, std::string* err) {
  if (*slot < 0) return true;
  InterruptsHeld held;
  int taken = *slot;
  *slot = -1;
  if (!platform::HoldCleanupSlot(taken)) return true;  // the interrupt handler removes it
  bool ok = unlink(path.c_str()) == 0 || errno == ENOENT;
  if (!ok) *err = "cannot remove " + path + ": " + Errno();
  platform::FreeCleanupSlot(taken);
  return ok;
}

// Closes a descriptor; a close interrupted by a signal has closed it too.
int CloseFd(int fd) {
  int r = close(fd);
  return r != 0 && errno == EINTR ? 0 : r;
}

}  // namespace

void InitProcess() {
#if defined(__GLIBC__)
  // The numbers kept between the two readings of a file come in pieces of
  // under a megabyte, one a segment, from every thread at once. The C
  // library would map each afresh, and mapping takes a lock that every
  // page fault of the process waits on; from its heaps they are had without
  // it, and reused for the next file. Blocks of a megabyte and more (the
  // segments' buffers, the grid) are still mapped: given back to the system
  // when freed, and the grid's pages zero-filled by the system as they are
  // first written, in parallel, rather than cleared here.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A heap grows by what each allocation needs, a call to the system each
  // time (some 570 for a 16-million-record file), and every such call
  // stops the page faults of every thread and makes every core drop its
  // page translations. Grown 16 MiB ahead, they take some 240 calls; the
  // pages grown into are not touched until used. The same pad is kept at
  // the top of a heap when memory is freed. It is no larger, as an
  // allocation that fits in a pad is taken from it, and the grid taken so
  // is cleared by the C library on one thread, page by page, as it cannot
  // tell the pad's untouched pages from used ones (64 MiB ahead, the grid of
  // a 4000 x 4000 tile read twice took 60-80 ms so, before its pass).
  mallopt(M_TOP_PAD, 16 << 20);
#endif
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  platform::ArmFaultPoint(platform::ParseFaultPoint(std::getenv("RASTERSMITH_FAIL_IO")));
}

std::string NativePath(const std::string& logical) {
  bool drive_c = logical.size() >= 3 && (logical[0] == 'c' || logical[0] == 'C') && logical[1] == ':' &&
                 logical[2] == '\\';
  std::string path(logical.begin() + (drive_c ? 3 : 0), logical.end());
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string SystemErrorText(int error_number) {
  if (error_number == 0) return "unknown error";
  return std::strerror(error_number);
}

namespace {

// A small text file read whole (the cgroup files); false if it cannot be.
bool ReadSmallFile(const std::string& path, std::string* text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char buf[512];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    text->append(buf, static_cast<size_t>(r));
    if (text->size() > 65536) break;
  }
  close(fd);
  return true;
}

// The lowest CPU quota of this process's cgroup and those above it, in whole
// cores; 0 when none is set.
int CgroupQuotaCores() {
  int best = 0;
  auto take = [&best](int cores) {
    if (cores > 0 && (best == 0 || cores < best)) best = cores;
  };
  std::string text;
  int64_t quota = 0, period = 0;
  // cgroup v2: the process's own cgroup ("0::/path" in /proc/self/cgroup)
  // and every one above it, then the root as it is mounted.
  if (ReadSmallFile("/proc/self/cgroup", &text)) {
    size_t at = text.find("0::/");
    if (at == 0 || (at != std::string::npos && text[at - 1] == '\n')) {
      std::string path = text.substr(at + 3, text.find('\n', at) - (at + 3));
      while (path.size() > 1) {
        std::string limit;
        if (ReadSmallFile("/sys/fs/cgroup" + path + "/cpu.max", &limit) && platform::ParseCpuMax(limit, &quota, &period))
          take(platform::QuotaCores(quota, period));
        path.resize(path.rfind('/') == 0 ? 1 : path.rfind('/'));
      }
    }
  }
  if (ReadSmallFile("/sys/fs/cgroup/cpu.max", &text) && platform::ParseCpuMax(text, &quota, &period))
    take(platform::QuotaCores(quota, period));
  // cgroup v1.
  std::string period_text;
  if (ReadSmallFile("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", &text) &&
      ReadSmallFile("/sys/fs/cgroup/cpu/cpu.cfs_period_us", &period_text) && platform::ParseInteger(text, &quota) &&
      platform::ParseInteger(period_text, &period))
    take(platform::QuotaCores(quota, period));
  return best;
}

int AffinityCores() {
#ifdef __linux__
  for (size_t cpus = CPU_SETSIZE; cpus <= (1u << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) {
      int count = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      return count;
    }
    CPU_FREE(set);
    if (errno != EINVAL) break;  // EINVAL: the mask is wider than this set
  }
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace

int UsableCores() {
  int cores = AffinityCores();
#ifdef __linux__
  int quota = CgroupQuotaCores();
  if (quota > 0 && quota < cores) cores = quota;
#endif
  return cores < 1 ? 1 : cores;
}

namespace {

// The input files mapped into memory, for the bus-error handler. A read of
// a mapped page past the end of a file that was cut short after it was
// mapped (or of a page the disk fails to give) raises SIGBUS; for these
// mappings the handler puts zeros in place of the rest of the file and
// marks it, and the read goes on. Files open and close on other threads
// meanwhile (a batch converts several at once): a slot's version is odd
// while its range changes, so that the handler never takes half of one
// file's range and half of another's.
struct MappedInput {
  std::atomic<uint32_t> version{0};
  std::atomic<uintptr_t> begin{0};  // 0: a free slot
  std::atomic<uintptr_t> end{0};    // page-aligned
  std::atomic<bool> cut{false};

  // Under g_mapped_mu.
  void Set(uintptr_t b, uintptr_t e) {
    version.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    begin.store(b, std::memory_order_relaxed);
    end.store(e, std::memory_order_relaxed);
    version.fetch_add(1, std::memory_order_release);
  }
  // The range as one file's, or false while it changes.
  bool Get(uintptr_t* b, uintptr_t* e) const {
    const uint32_t before = version.load(std::memory_order_acquire);
    if ((before & 1) != 0) return false;
    *b = begin.load(std::memory_order_relaxed);
    *e = end.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    return version.load(std::memory_order_relaxed) == before;
  }
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the bus-error handler reads the slots");
constexpr int kMappedInputs = 64;
MappedInput g_mapped[kMappedInputs];
std::mutex g_mapped_mu;  // taking and freeing slots
uintptr_t g_page_size = 4096;
struct sigaction g_bus_before;
std::atomic<bool> g_mapping_allowed{true};

void OnBusError(int sig, siginfo_t* info, void* context) {
  (void)context;
  // Only a fault the system raised has an address: a signal sent by a
  // process (si_code <= 0) carries the sender's pid and uid in its place.
  const bool fault = info->si_code > 0;
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (MappedInput& m : g_mapped) {
    if (!fault) break;
    // A slot that changes is no file being read: the one read stays open.
    uintptr_t begin = 0, end = 0;
    if (!m.Get(&begin, &end) || begin == 0 || at < begin || at >= end) continue;
    // Marked before the zeros are put in: a thread that reads them without
    // a fault of its own then finds the file cut short.
    m.cut.store(true, std::memory_order_release);
    const uintptr_t page = at & ~(g_page_size - 1);
    void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                       -1, 0);
    if (zeros == MAP_FAILED) break;
    return;
  }
  // Not a read of an input file: what the signal would have done without
  // this handler, once the fault comes again (or now, for one sent).
  sigaction(SIGBUS, &g_bus_before, nullptr);
  if (!fault) raise(sig);
}

void InstallBusErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0) g_page_size = static_cast<uintptr_t>(page);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_bus_before);
  });
}

// A slot for the mapping [begin, end), or -1 when all are taken.
int TakeMappedSlot(uintptr_t begin, uintptr_t end) {
  std::lock_guard<std::mutex> lock(g_mapped_mu);
  for (int i = 0; i < kMappedInputs; ++i) {
    MappedInput& m = g_mapped[i];
    if (m.begin.load(std::memory_order_relaxed) != 0) continue;
    m.cut.store(false, std::memory_order_relaxed);
    m.Set(begin, end);
    return i;
  }
  return -1;
}

void FreeMappedSlot(int slot) {
  std::lock_guard<std::mutex> lock(g_mapped_mu);
  g_mapped[slot].Set(0, 0);
}

}  // namespace

void SetFileMapping(bool allowed) { g_mapping_allowed.store(allowed, std::memory_order_relaxed); }

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (map_ != nullptr) {
    FreeMappedSlot(map_slot_);
    munmap(const_cast<char*>(map_), static_cast<size_t>(map_size_));
    map_ = nullptr;
    map_size_ = 0;
    map_slot_ = -1;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

namespace {

// The size of the open file fd now, or -1.
int64_t SizeNow(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

// The mapping holds the file only while the file has the size it had when
// it was mapped: one that has grown since is read further by ReadAt, and
// one cut short reads as zeros from its new end to the old.
const char* InputFile::Mapped(int64_t* size) const {
  *size = 0;
  if (map_ == nullptr || SizeNow(fd_) != map_size_) return nullptr;
  *size = map_size_;
  return map_;
}

void InputFile::LetGo(int64_t offset, size_t n) const {
  if (map_ == nullptr || offset < 0 || offset >= map_size_) return;
  // Whole pages within the range (the mapping starts on a page); the pages
  // stay in the system's cache.
  const int64_t end = std::min(offset + static_cast<int64_t>(n), map_size_);
  DiscardMemory(const_cast<char*>(map_) + offset, static_cast<size_t>(end - offset));
}

bool InputFile::CutShort() const {
  if (map_ == nullptr) return false;
  if (g_mapped[map_slot_].cut.load(std::memory_order_acquire)) return true;
  // Shorter now, the mapped bytes past its new end read as zeros (those of
  // the page it ends in, with no bus error); grown, it still holds them all.
  return SizeNow(fd_) < map_size_;
}

bool InputFile::Open(const std::string& path, std::string* err) {
  if (HasNul(path, err)) return false;
  Close();
  // Without O_NONBLOCK a FIFO would wait here for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *err = Errno();
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *err = Errno();
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = std::string("not a regular file: ") +
           (S_ISFIFO(st.st_mode) ? "a FIFO" : S_ISDIR(st.st_mode) ? "a folder" : S_ISSOCK(st.st_mode) ? "a socket" : "a device");
    close(fd);
    return false;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *err = Errno();
    close(fd);
    return false;
  }
  fd_ = fd;
  // Mapped when it can be; otherwise (no room for it, say) it is only read.
  if (g_mapping_allowed.load(std::memory_order_relaxed) && st.st_size > 0 &&
      static_cast<uint64_t>(st.st_size) < SIZE_MAX / 2) {
    const auto size = static_cast<size_t>(st.st_size);
    void* m = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (m != MAP_FAILED) {
      InstallBusErrorHandler();
      const auto begin = reinterpret_cast<uintptr_t>(m);
      const uintptr_t end = (begin + size + g_page_size - 1) & ~(g_page_size - 1);
      map_slot_ = TakeMappedSlot(begin, end);
      if (map_slot_ >= 0) {
        map_ = static_cast<const char*>(m);
        map_size_ = static_cast<int64_t>(size);
      } else {
        munmap(m, size);
      }
    }
  }
  return true;
}

bool InputFile::ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const {
  *got = 0;
  while (*got < n) {
    ssize_t r = pread(fd_, buf + *got, n - *got, static_cast<off_t>(offset + static_cast<int64_t>(*got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      *err = Errno();
      return false;
    }
    if (r == 0) return true;
    *got += static_cast<size_t>(r);
  }
  return true;
}

namespace {

void StampFromStat(const struct stat& st, FileStamp* stamp) {
  stamp->size = static_cast<int64_t>(st.st_size);
#ifdef __APPLE__
  const timespec& mtime = st.st_mtimespec;
#else
  const timespec& mtime = st.st_mtim;
#endif
  stamp->mtime_ns = static_cast<int64_t>(mtime.tv_sec) * 1000000000 + static_cast<int64_t>(mtime.tv_nsec);
}

}  // namespace

bool InputFile::Stamp(FileStamp* stamp, std::string* err) const {
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    *err = Errno();
    return false;
  }
  StampFromStat(st, stamp);
  return true;
}

bool StampOf(const std::string& path, FileStamp* stamp) {
  struct stat st;
  if (path.find('\0') != std::string::npos || stat(path.c_str(), &st) != 0) return false;
  StampFromStat(st, stamp);
  return true;
}

OutputFile::~OutputFile() {
  std::string ignored;
  Discard(&ignored);
}

bool OutputFile::Create(const std::string& final_path, std::string* err) {
  if (fd_ >= 0 || slot_ >= 0) {
    *err = "the file is already open";
    return false;
  }
  final_ = final_path;
  temp_.clear();
  published_ = false;
  handed_over_ = false;
  if (HasNul(final_path, err) || InjectedFault("create", err)) return false;
  // A folder at the final name could never be replaced by the file.
  struct stat st;
  if (stat(final_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *err = "a folder stands at that name";
    return false;
  }
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string native = platform::TempNameFor(final_path, platform::RandomHex(12));
    const std::string& temp = native;
    InterruptsHeld held;
    int slot = platform::ClaimCleanupSlot(native, err);
    if (slot < 0) return false;
    int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      int e = errno;
      platform::FreeCleanupSlot(slot);
      if (e == EEXIST) continue;
      *err = SystemErrorText(e);
      return false;
    }
    platform::ArmCleanupSlot(slot);
    fd_ = fd;
    slot_ = slot;
    temp_ = temp;
    return true;
  }
  *err = "no free temporary name after " + std::to_string(kAttempts) + " attempts";
  return false;
}

bool OutputFile::Write(const void* data, size_t n, std::string* err) {
  if (InjectedFault("write", err)) return false;
  const size_t size = n;
  if (fd_ < 0) {
    *err = "the file is not open";
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      *err = Errno();
      return false;
    }
    if (w == 0) {
      *err = "the system wrote nothing";
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
#if defined(__linux__)
  // After a large block (the raster), the system starts writing what the
  // file holds so far to the disk while the rest is written, so that Finish
  // waits for less. Only a hint: a failure shows at Finish.
  if (size > (size_t{1} << 20)) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  return true;
}

void OutputFile::Reserve(int64_t bytes) {
#if defined(__linux__)
  // A tmpfs takes the pages of a write one at a time, at about a gigabyte a
  // second whatever the threads; fallocate takes them all in about half the
  // time, and the writes then only copy. On a disk's file system it only
  // marks the blocks as unwritten, which the disk's flush then pays for.
  constexpr decltype(statfs::f_type) kTmpfsMagic = 0x01021994;
  struct statfs fs;
  if (fd_ < 0 || bytes <= 0 || fstatfs(fd_, &fs) != 0 || fs.f_type != kTmpfsMagic) return;
  if (AvailableMemoryBytes() / 4 < static_cast<uint64_t>(bytes)) return;
  while (fallocate(fd_, 0, 0, static_cast<off_t>(bytes)) != 0 && errno == EINTR) {
  }
#else
  (void)bytes;
#endif
}

bool OutputFile::SyncData(std::string* err) {
  if (InjectedFault("sync", err)) return false;
  if (fd_ < 0) {
    *err = "the file is not open";
    return false;
  }
#if defined(__linux__)
  const int r = fdatasync(fd_);
#else
  const int r = fsync(fd_);
#endif
  if (r != 0) {
    *err = Errno();
    return false;
  }
  return true;
}

bool OutputFile::HandOver(std::string* err) {
  if (fd_ < 0) {
    *err = "the file is not open";
    return false;
  }
  int fd = fd_;
  fd_ = -1;
  handed_over_ = true;
  if (CloseFd(fd) != 0) {
    *err = Errno();
    return false;
  }
  return true;
}

bool OutputFile::Finish(std::string* err) {
  if (fd_ < 0 && handed_over_ && slot_ >= 0) {
    // What the other writer left at the temporary name.
    fd_ = open(temp_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) {
      *err = Errno();
      return false;
    }
    handed_over_ = false;
  }
  if (fd_ < 0) {
    *err = "the file is not open";
    return false;
  }
  int fd = fd_;
  fd_ = -1;
  if (InjectedFault("flush", err)) {
    close(fd);
    return false;
  }
  if (fsync(fd) != 0) {
    *err = Errno();
    close(fd);
    return false;
  }
  if (InjectedFault("close", err)) {
    close(fd);
    return false;
  }
  if (CloseFd(fd) != 0) {
    *err = Errno();
    return false;
  }
  return true;
}

bool OutputFile::Publish(std::string* err) {
  if (fd_ >= 0 || slot_ < 0 || published_) {
    *err = published_ ? "the file is already in place" : "the file is not finished";
    return false;
  }
  if (InjectedFault("rename", err)) return false;
  InterruptsHeld held;
  if (!platform::HoldCleanupSlot(slot_)) {
    *err = "interrupted";
    return false;
  }
  if (rename(temp_.c_str(), final_.c_str()) != 0) {
    *err = Errno();
    platform::ArmCleanupSlot(slot_);
    return false;
  }
  platform::FreeCleanupSlot(slot_);
  slot_ = -1;
  published_ = true;
  return true;
}

bool OutputFile::Discard(std::string* err) {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  return RemoveGuarded(&slot_, temp_, err);
}

ScratchGuard::~ScratchGuard() {
  std::string ignored;
  Remove(&ignored);
}

bool ScratchGuard::Guard(const std::string& native, std::string* err) {
  if (slot_ >= 0) {
    *err = "a scratch file is already guarded";
    return false;
  }
  if (HasNul(native, err)) return false;
  InterruptsHeld held;
  int slot = platform::ClaimCleanupSlot(native, err);
  if (slot < 0) return false;
  platform::ArmCleanupSlot(slot);
  slot_ = slot;
  path_ = native;
  return true;
}

bool ScratchGuard::Remove(std::string* err) {
  return RemoveGuarded(&slot_, path_, err);
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string buf(4096, '\0');
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return path;
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return buf + (buf.size() > 0 && buf.back() == '/' ? "" : "/") + path;
}

bool SyncFolderOf(const std::string& file, std::string* err) {
  if (InjectedFault("sync-folder", err)) return false;
  std::string folder = platform::FolderOf(file);
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *err = Errno();
    return false;
  }
  // Some file systems cannot sync a folder (EINVAL); they have nothing to flush.
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  if (!ok) *err = Errno();
  close(fd);
  return ok;
}

ResultLock::~ResultLock() { Release(); }

bool ResultLock::Acquire(const std::string& base, std::string* err) {
  if (fd_ >= 0) {
    *err = "the lock is already held";
    return false;
  }
  if (HasNul(base, err)) return false;
  std::string path = platform::LockNameFor(base);
  // Another run may remove the lock file between our open and our lock (its
  // Release): the lock then holds a file no longer there, so try again.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    InterruptsHeld held;
    int slot = platform::ClaimCleanupSlot(path, err);
    if (slot < 0) return false;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      *err = Errno();
      platform::FreeCleanupSlot(slot);
      return false;
    }
    int r;
    do {
      r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      *err = errno == EWOULDBLOCK ? "another run is writing this result" : "cannot lock " + path + ": " + Errno();
      close(fd);
      platform::FreeCleanupSlot(slot);
      return false;
    }
    struct stat held_st, named_st;
    if (fstat(fd, &held_st) != 0) {
      *err = Errno();
      close(fd);
      platform::FreeCleanupSlot(slot);
      return false;
    }
    if (stat(path.c_str(), &named_st) != 0 || named_st.st_ino != held_st.st_ino || named_st.st_dev != held_st.st_dev) {
      close(fd);
      platform::FreeCleanupSlot(slot);
      continue;
    }
    platform::ArmCleanupSlot(slot);
    fd_ = fd;
    slot_ = slot;
    path_ = path;
    return true;
  }
  *err = "the lock file " + path + " kept being replaced";
  return false;
}

void ResultLock::Release() {
  if (fd_ < 0) return;
  {
    // Removed while still locked: a run waiting for the lock then finds
    // the file gone and makes a new one.
    InterruptsHeld held;
    if (platform::HoldCleanupSlot(slot_)) {
      unlink(path_.c_str());
      platform::FreeCleanupSlot(slot_);
    }
  }
  slot_ = -1;
  close(fd_);
  fd_ = -1;
}

bool StdinIsConsole() { return isatty(STDIN_FILENO) != 0; }

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void WaitForKeyPress() {
  if (!StdinIsConsole()) return;
  int fd = open("/dev/tty", O_RDONLY | O_NOCTTY);
  if (fd < 0) return;
  termios saved{};
  if (tcgetattr(fd, &saved) == 0) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) == 0) {
      char byte = 0;
      ssize_t got = read(fd, &byte, 1);
      (void)got;
      tcsetattr(fd, TCSANOW, &saved);
    }
  }
  close(fd);
}

uint64_t AvailableMemoryBytes() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : 0;
  }
  char line[256];
  uint64_t kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long v = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
      kib = v;
      break;
    }
  }
  std::fclose(f);
  return kib * 1024;
}

namespace {

// The whole pages within a block, as a range; empty (len 0) when there are none.
iovec WholePages(void* block, size_t bytes) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t from = (start + page - 1) / page * page;
  const uintptr_t to = (start + bytes) / page * page;
  return {reinterpret_cast<void*>(from), to > from ? to - from : 0};
}

#if defined(__linux__) && defined(SYS_pidfd_open) && defined(SYS_process_madvise)
// A descriptor of this process for process_madvise, or -1 once the system
// has refused one or the request. Opened again in a child made by fork,
// whose parent the one inherited stands for.
std::mutex g_self_mu;
pid_t g_self_pid = 0;
int g_self_fd = -1;
bool g_self_refused = false;

// process_madvise(MADV_DONTNEED) of the ranges of this process, at most
// IOV_MAX of them; false when the system does not do it (it is then done
// range by range).
bool DiscardRanges(const iovec* ranges, size_t n) {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(g_self_mu);
    if (g_self_refused) return false;
    if (g_self_pid != getpid()) {
      if (g_self_fd >= 0) close(g_self_fd);
      g_self_pid = getpid();
      g_self_fd = static_cast<int>(syscall(SYS_pidfd_open, g_self_pid, 0));
      if (g_self_fd < 0) g_self_refused = true;
    }
    fd = g_self_fd;
  }
  if (fd < 0) return false;
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) total += ranges[i].iov_len;
  long r = syscall(SYS_process_madvise, fd, ranges, n, MADV_DONTNEED, 0);
  if (r >= 0 && static_cast<size_t>(r) == total) return true;
  if (r < 0 && (errno == EINVAL || errno == ENOSYS || errno == EPERM)) {
    std::lock_guard<std::mutex> lock(g_self_mu);
    g_self_refused = true;
  }
  return false;
}
#else
bool DiscardRanges(const iovec*, size_t) { return false; }
#endif

}  // namespace

void DiscardMemory(void* block, size_t bytes) {
  const iovec r = WholePages(block, bytes);
  if (r.iov_len > 0) madvise(r.iov_base, r.iov_len, MADV_DONTNEED);
}

void DiscardMemoryBlocks(const MemoryBlock* blocks, size_t n) {
  constexpr size_t kAtOnce = 1024;  // IOV_MAX on Linux
  iovec ranges[kAtOnce];
  while (n > 0) {
    size_t m = 0, taken = 0;
    for (; taken < n && m < kAtOnce; ++taken) {
      const iovec r = WholePages(blocks[taken].data, blocks[taken].bytes);
      if (r.iov_len > 0) ranges[m++] = r;
    }
    // A partial refusal leaves some undone: each is done again (the same
    // again leaves the same).
    if (m > 0 && !DiscardRanges(ranges, m))
      for (size_t i = 0; i < m; ++i) madvise(ranges[i].iov_base, ranges[i].iov_len, MADV_DONTNEED);
    blocks += taken;
    n -= taken;
  }
}

namespace {

// The folder of the program's executable, with its last slash.
bool ProgramFolder(std::string* folder, std::string* err) {
#ifdef __linux__
  std::string exe(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    if (n < 0) {
      *err = "cannot tell where the program is (/proc/self/exe): " + Errno();
      return false;
    }
    if (static_cast<size_t>(n) < exe.size()) {
      exe.resize(static_cast<size_t>(n));
      break;
    }
    exe.resize(exe.size() * 2);
  }
  *folder = exe.substr(0, exe.rfind('/') + 1);
  return true;
#else
  (void)folder;
  *err = "this system does not tell where the program is";
  return false;
#endif
}

}  // namespace

void* LoadProgramModule(const std::vector<std::string>& places, const char* symbol, std::string* path,
                        std::string* err) {
  std::string folder;
  *path = places.empty() ? std::string() : places.front();
  if (!ProgramFolder(&folder, err)) return nullptr;
  std::vector<std::string> files;
  for (const std::string& place : places)
    files.push_back(std::filesystem::path(folder + place).lexically_normal().string());
  *path = files.empty() ? folder : files.front();
  auto there = std::find_if(files.begin(), files.end(), [](const std::string& f) {
    struct stat st;
    return stat(f.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
  });
  if (there == files.end()) {
    *err = platform::NoModuleAt(SystemErrorText(ENOENT), files);
    return nullptr;
  }
  *path = *there;
  // Every symbol it needs is bound now, so that a module that does not fit
  // fails here rather than at its first call; its own stay its own.
  void* module = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    *err = why != nullptr ? why : "cannot be loaded";
    // dlerror names the file first, and *path names it already.
    if (err->compare(0, path->size() + 2, *path + ": ") == 0) err->erase(0, path->size() + 2);
    return nullptr;
  }
  void* address = dlsym(module, symbol);
  if (address == nullptr) {
    *err = std::string("it has no function ") + symbol;
    dlclose(module);
  }
  return address;
}

}  // namespace qrs
