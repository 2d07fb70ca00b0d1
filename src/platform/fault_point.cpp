// The test-only fault point: the N-th output call fails as if the disk had
// failed (RASTERSMITH_FAIL_IO=N), or runs a command first
// (RASTERSMITH_HOOK_IO=N, RASTERSMITH_HOOK=command), and every such call is
// counted; and the locks refused as by a file system without them
// (RASTERSMITH_FAIL_LOCKS).
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os_interface.h"
#include "platform/process.h"

namespace qrs {
namespace platform {

namespace {

std::atomic<int64_t> g_io_calls{0};
int64_t g_fault_at = 0;  // set once, before any output call
bool g_locks_refused = false;  // likewise, before any lock
int64_t g_hook_at = 0;   // likewise
std::string g_hook;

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

void ArmLockRefusal(const char* value) { g_locks_refused = value != nullptr && std::strcmp(value, "ENOLCK") == 0; }

bool LocksRefused() { return g_locks_refused; }
void ArmFaultHook(int64_t at, const char* command) {
  if (command == nullptr || *command == '\0') return;
  g_hook_at = at;
  g_hook = command;
}

bool InjectedFault(const char* kind, std::string* err) {
  int64_t call = g_io_calls.fetch_add(1, std::memory_order_relaxed) + 1;
  if (call == g_hook_at) (void)std::system(g_hook.c_str());  // its status is the command's own business
  if (call != g_fault_at) return false;  // g_fault_at is 0 when unarmed, and calls start at 1
  *err = "injected I/O fault (call " + std::to_string(call) + ": " + kind + ")";
  return true;
}

}  // namespace platform

int64_t IoCallCount() { return platform::g_io_calls.load(std::memory_order_relaxed); }

bool IoFaultArmed() { return platform::g_fault_at >= 1 || platform::g_hook_at >= 1; }

}  // namespace qrs
