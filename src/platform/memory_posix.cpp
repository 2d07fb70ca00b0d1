// The machine's memory on POSIX systems: what is left (/proc/meminfo, the
// address-space and data limits, the cgroup's memory limit), the C
// library's heaps set up at start, and pages given back (madvise,
// process_madvise).
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/os_interface.h"
#include "platform/posix_calls.h"

namespace qrs {

void platform::TuneHeaps() {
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
  // time, and every such call stops the page faults of every thread and
  // makes every core drop its page translations. Grown 16 MiB ahead, a heap
  // needs far fewer of them; the pages grown into are not touched until
  // used. The same pad is kept at the top of a heap when memory is freed.
  // It is no larger, as an allocation that fits in a pad is taken from it,
  // and the grid taken so is cleared by the C library on one thread, page
  // by page, as it cannot tell the pad's untouched pages from used ones
  // (with a larger pad, the grid of a file read twice came so, cleared on
  // one thread before its pass).
  mallopt(M_TOP_PAD, 16 << 20);
  // Each thread's heap reserves 64 MiB of address space when it is made,
  // whatever it holds: under an address-space or data limit (ulimit -v),
  // a heap a thread would leave no room for the grid or the threads'
  // stacks. There the threads share heaps enough to fill at most a quarter
  // of the limit.
  constexpr uint64_t kHeapReserve = uint64_t{64} << 20;
  uint64_t least = std::numeric_limits<uint64_t>::max();
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit r;
    if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
      least = std::min<uint64_t>(least, static_cast<uint64_t>(r.rlim_cur));
  }
  if (least != std::numeric_limits<uint64_t>::max())
    mallopt(M_ARENA_MAX, static_cast<int>(std::clamp<uint64_t>(least / 4 / kHeapReserve, 1, 64)));
#endif
}

namespace {

// MemAvailable of /proc/meminfo (else the free pages), in bytes; 0 if unknown.
uint64_t MachineAvailable() {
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

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// The value of a "Name: N kB" line of /proc/self/status (its text after a
// line end), in bytes; -1 if none.
int64_t StatusBytes(const std::string& status, const char* name) {
  const std::string key = std::string("\n") + name + ":";
  size_t at = status.find(key);
  if (at == std::string::npos) return -1;
  unsigned long long kib = 0;
  if (std::sscanf(status.c_str() + at + key.size(), " %llu kB", &kib) != 1) return -1;
  return static_cast<int64_t>(kib) * 1024;
}

// What the address-space and data limits (RLIMIT_AS, RLIMIT_DATA) leave
// this process, the least of the two; kNoLimit when neither is set.
uint64_t LimitsLeft() {
  struct Limit {
    int resource;
    const char* used;  // its use, as /proc/self/status names it
  };
  uint64_t left = kNoLimit;
  std::string status;  // with a line end before its first line, once read
  bool read = false;
  for (const Limit& l : {Limit{RLIMIT_AS, "VmSize"}, Limit{RLIMIT_DATA, "VmData"}}) {
    rlimit r;
    if (getrlimit(l.resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) continue;
    if (!read && platform::ReadSmallFile("/proc/self/status", &status)) status.insert(status.begin(), '\n');
    read = true;
    const int64_t used = StatusBytes(status, l.used);
    const uint64_t most = static_cast<uint64_t>(r.rlim_cur);
    const uint64_t here = used < 0 ? most : most > static_cast<uint64_t>(used) ? most - used : 0;
    left = std::min(left, here);
  }
  return left;
}

// A cgroup's memory limit: its files, and the keys in its statistics of
// the file cache, which it gives back before it runs short.
struct CgroupLimit {
  std::string limit, usage, stat;
  const char* file_cache[2];
  uint64_t most;
};

// The memory limits of this process's cgroup and of those above it (cgroup
// v2 memory.max; v1 memory.limit_in_bytes), found once: those that are set.
const std::vector<CgroupLimit>& CgroupLimits() {
  static const std::vector<CgroupLimit> limits = [] {
    std::vector<CgroupLimit> found;
    auto take = [&found](CgroupLimit l) {
      std::string text;
      int64_t most = 0;
      // v1 writes a number near 2^63 for no limit.
      if (platform::ReadSmallFile(l.limit, &text) && platform::ParseInteger(text, &most) && most > 0 &&
          most < (int64_t{1} << 62)) {
        l.most = static_cast<uint64_t>(most);
        found.push_back(l);
      }
    };
    for (const std::string& folder : platform::CgroupFolders())
      take({folder + "/memory.max", folder + "/memory.current", folder + "/memory.stat",
            {"inactive_file", "active_file"}, 0});
    // cgroup v1: the process's memory cgroup ("N:memory:/path") and those
    // above it, down to the root as it is mounted.
    std::string text, path = "/";
    if (platform::ReadSmallFile("/proc/self/cgroup", &text)) {
      const size_t at = text.find(":memory:/");
      if (at != std::string::npos) path = text.substr(at + 8, text.find('\n', at) - (at + 8));
    }
    for (;;) {
      const std::string v1 = "/sys/fs/cgroup/memory" + (path == "/" ? std::string() : path) + "/";
      take({v1 + "memory.limit_in_bytes", v1 + "memory.usage_in_bytes", v1 + "memory.stat",
            {"total_inactive_file", "total_active_file"}, 0});
      if (path.size() <= 1) break;
      path.resize(path.rfind('/') == 0 ? 1 : path.rfind('/'));
    }
    return found;
  }();
  return limits;
}

// What the cgroups' memory limits leave, the least: each limit less the
// cgroup's use, not counting its file cache (the point files read among
// it), which it gives back first, as MemAvailable counts the machine's;
// kNoLimit when none is set.
uint64_t CgroupLeft() {
  uint64_t left = kNoLimit;
  for (const CgroupLimit& l : CgroupLimits()) {
    std::string usage, stat;
    if (!platform::ReadSmallFile(l.usage, &usage)) continue;
    platform::ReadSmallFile(l.stat, &stat);
    left = std::min(left, platform::CgroupMemoryLeft(l.most, usage, stat, l.file_cache));
  }
  return left;
}

}  // namespace

uint64_t platform::CgroupMemoryLeft(uint64_t most, const std::string& usage, const std::string& stat,
                                    const char* const file_cache[2]) {
  int64_t used = 0;
  if (!ParseInteger(usage, &used) || used < 0) return kNoLimit;
  const std::string lines = "\n" + stat;
  for (int k = 0; k < 2; ++k) {
    const std::string key = std::string("\n") + file_cache[k] + " ";
    const size_t at = lines.find(key);
    unsigned long long cache = 0;
    if (at != std::string::npos && std::sscanf(lines.c_str() + at + key.size(), "%llu", &cache) == 1)
      used -= std::min<int64_t>(used, static_cast<int64_t>(std::min<unsigned long long>(cache, INT64_MAX)));
  }
  const uint64_t u = static_cast<uint64_t>(used);
  return most > u ? most - u : 0;
}

uint64_t AvailableMemoryBytes() {
  uint64_t available = MachineAvailable();
  const uint64_t limited = std::min(LimitsLeft(), CgroupLeft());
  if (limited == kNoLimit) return available;
  // A limit all but reached is still known: at least 1, as 0 means unknown.
  return std::max<uint64_t>(1, available == 0 ? limited : std::min(available, limited));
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

}  // namespace qrs
