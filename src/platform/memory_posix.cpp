// The machine's memory on POSIX systems: what is left (/proc/meminfo), the
// C library's heaps set up at start, and pages given back (madvise,
// process_madvise).
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/memory.h"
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
#endif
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

}  // namespace qrs
