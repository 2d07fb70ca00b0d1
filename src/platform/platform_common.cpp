// The OS-free half of the platform layer: names, the interrupt's table of
// files, the fault point, the cgroup quota texts and the words of a module
// not found.
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <random>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace qrs {
namespace platform {

bool HasNul(const std::string& path, std::string* err) {
  if (path.find('\0') == std::string::npos) return false;
  *err = "the name contains a NUL byte";
  return true;
}

size_t NameStart(const std::string& path) {
  size_t sep = path.find_last_of(kPathSeparators);
  return sep == std::string::npos ? 0 : sep + 1;
}

std::string FolderOf(const std::string& path) { return path.substr(0, NameStart(path)); }

std::string TempNameFor(const std::string& final_path, const std::string& random) {
  size_t at = NameStart(final_path);
  return final_path.substr(0, at) + "." + final_path.substr(at) + "." + random + ".tmp";
}

std::string LockNameFor(const std::string& base) {
  size_t at = NameStart(base);
  return base.substr(0, at) + "." + base.substr(at) + ".lock";
}

namespace {

uint64_t Mix(uint64_t x) {  // splitmix64's finaliser
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::atomic<uint64_t> g_names_made{0};

}  // namespace

std::string RandomHex(int n) {
  // The system's random source where it has one; the clock and a count keep
  // two calls apart where it has none. Exclusive creation makes the name
  // unique in any case: this only makes it hard to guess.
  uint64_t bits = Mix(g_names_made.fetch_add(1) ^
                      static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  try {
    std::random_device device;
    bits ^= (static_cast<uint64_t>(device()) << 32) ^ device();
  } catch (...) {
  }
  std::string hex;
  for (int k = 0; k < n; ++k) {
    if (k > 0 && k % 16 == 0) bits = Mix(bits);
    hex += "0123456789abcdef"[(bits >> (4 * (k % 16))) & 0xF];
  }
  return hex;
}

namespace {

enum SlotState : int { kFree, kPending, kReady, kRemoving };

struct CleanupSlot {
  std::atomic<int> state{kFree};
  char path[kCleanupPathMax] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the interrupt handler reads the table");

// Zero at load time (2 MB of untouched pages): a table filled in at start
// would take a page fault for each of its 512 slots in every run, and give
// them back at exit: some 3 ms of every run on a virtual machine.
constinit CleanupSlot g_slots[kCleanupSlots];

}  // namespace

int ClaimCleanupSlot(const std::string& native, std::string* err) {
  if (native.size() >= kCleanupPathMax) {
    *err = "the name is too long";
    return -1;
  }
  for (int k = 0; k < kCleanupSlots; ++k) {
    int expected = kFree;
    if (g_slots[k].state.compare_exchange_strong(expected, kPending, std::memory_order_acq_rel)) {
      std::memcpy(g_slots[k].path, native.c_str(), native.size() + 1);
      return k;
    }
  }
  *err = "too many result files open at once";
  return -1;
}

void ArmCleanupSlot(int slot) { g_slots[slot].state.store(kReady, std::memory_order_release); }

bool HoldCleanupSlot(int slot) {
  int expected = kReady;
  return g_slots[slot].state.compare_exchange_strong(expected, kPending, std::memory_order_acq_rel);
}

void FreeCleanupSlot(int slot) {
  int now = g_slots[slot].state.load(std::memory_order_acquire);
  while (now != kRemoving && now != kFree &&
         !g_slots[slot].state.compare_exchange_weak(now, kFree, std::memory_order_acq_rel)) {
  }
}

void RemoveRegisteredFiles(void (*remove)(const char* native), void (*pause)()) {
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    bool pending = false;
    for (CleanupSlot& slot : g_slots) {
      int expected = kReady;
      if (slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acq_rel))
        remove(slot.path);
      else if (expected == kPending)
        pending = true;
    }
    if (!pending) return;
    pause();
  }
}

namespace {

std::atomic<int64_t> g_io_calls{0};
int64_t g_fault_at = 0;  // set once, before any output call

}  // namespace

int64_t ParseFaultPoint(const char* value) {
  if (value == nullptr || *value == '\0') return 0;
  int64_t at = 0;
  const char* end = value + std::strlen(value);
  auto [ptr, ec] = std::from_chars(value, end, at);
  if (ec != std::errc() || ptr != end || at < 1) return 0;
  return at;
}

void ArmFaultPoint(int64_t at) { g_fault_at = at; }

bool InjectedFault(const char* kind, std::string* err) {
  int64_t call = g_io_calls.fetch_add(1, std::memory_order_relaxed) + 1;
  if (call != g_fault_at) return false;  // g_fault_at is 0 when unarmed, and calls start at 1
  *err = "injected I/O fault (call " + std::to_string(call) + ": " + kind + ")";
  return true;
}

bool ParseInteger(const std::string& text, int64_t* value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (begin < end && space(*begin)) ++begin;
  while (end > begin && space(end[-1])) --end;
  if (begin == end) return false;
  auto [ptr, ec] = std::from_chars(begin, end, *value);
  return ec == std::errc() && ptr == end;
}

bool ParseCpuMax(const std::string& text, int64_t* quota, int64_t* period) {
  size_t gap = text.find(' ');
  if (gap == std::string::npos) return false;
  return ParseInteger(text.substr(0, gap), quota) && ParseInteger(text.substr(gap + 1), period) &&
         QuotaCores(*quota, *period) > 0;
}

int QuotaCores(int64_t quota, int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  int64_t cores = quota / period + (quota % period != 0 ? 1 : 0);
  return cores > (1 << 20) ? (1 << 20) : static_cast<int>(cores);
}

std::string NoModuleAt(const std::string& reason, const std::vector<std::string>& files) {
  std::string text = reason;
  for (size_t k = 1; k < files.size(); ++k) text += (k == 1 ? " (nor at " : ", nor at ") + files[k];
  return files.size() > 1 ? text + ")" : text;
}

}  // namespace platform

int64_t IoCallCount() { return platform::g_io_calls.load(std::memory_order_relaxed); }

bool IoFaultArmed() { return platform::g_fault_at >= 1; }

}  // namespace qrs
