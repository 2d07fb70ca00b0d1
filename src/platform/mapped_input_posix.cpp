// The input files mapped into memory on POSIX systems, and the bus-error
// handler that puts zeros in place of a mapped file cut short.
#include "platform/mapped_input_posix.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/input_file.h"

namespace qrs {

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

bool platform::MapInput(int fd, int64_t size, const char** map, int* slot) {
  if (!g_mapping_allowed.load(std::memory_order_relaxed) || size <= 0 ||
      static_cast<uint64_t>(size) >= SIZE_MAX / 2)
    return false;
  const auto bytes = static_cast<size_t>(size);
  void* m = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) return false;
  InstallBusErrorHandler();
  const auto begin = reinterpret_cast<uintptr_t>(m);
  const uintptr_t end = (begin + bytes + g_page_size - 1) & ~(g_page_size - 1);
  *slot = TakeMappedSlot(begin, end);
  if (*slot < 0) {
    munmap(m, bytes);
    return false;
  }
  *map = static_cast<const char*>(m);
  return true;
}

void platform::UnmapInput(const char* map, int64_t size, int slot) {
  FreeMappedSlot(slot);
  munmap(const_cast<char*>(map), static_cast<size_t>(size));
}

bool platform::MappedInputCut(int slot) { return g_mapped[slot].cut.load(std::memory_order_acquire); }

}  // namespace qrs
