// The table of files an interrupt removes, and the order in which a file
// joins and leaves it.
#include <atomic>
#include <cstring>

#include "platform/os_interface.h"

namespace qrs::platform {

namespace {

enum SlotState : int { kFree, kPending, kReady, kRemoving };

struct CleanupSlot {
  std::atomic<int> state{kFree};
  char path[kCleanupPathMax] = {};
  char restore_to[kCleanupPathMax] = {};  // empty: the file is removed
  bool folder = false;
  bool in_dir = false;  // removed through the folder `dir` (ClaimSlotIn)
  OsFile dir{};
};
static_assert(std::atomic<int>::is_always_lock_free, "the interrupt handler reads the table");

// Zero at load time (2 MB of pages never touched unless used): a table
// filled in at start would take a page fault for each of its 512 slots in
// every run, --version included, and give them back at exit, which is a
// good part of a short run's time.
constinit CleanupSlot g_slots[kCleanupSlots];

// Set by the interrupt handler before it goes through the table: a slot
// claimed after that is refused, so that no thread makes a file the
// handler has gone past.
constinit std::atomic<bool> g_closing{false};

}  // namespace

int ClaimCleanupSlot(const std::string& native, std::string* err) {
  if (native.size() >= kCleanupPathMax) {
    *err = "the name is too long";
    return -1;
  }
  for (int k = 0; k < kCleanupSlots; ++k) {
    int expected = kFree;
    if (g_slots[k].state.compare_exchange_strong(expected, kPending)) {  // ordered with g_closing
      std::memcpy(g_slots[k].path, native.c_str(), native.size() + 1);
      g_slots[k].restore_to[0] = '\0';
      g_slots[k].folder = false;
      g_slots[k].in_dir = false;
      if (g_closing.load()) {
        g_slots[k].state.store(kFree);
        *err = "interrupted";
        return -1;
      }
      return k;
    }
  }
  *err = "too many result files open at once";
  return -1;
}

int ClaimFolderSlot(const std::string& native, std::string* err) {
  const int slot = ClaimCleanupSlot(native, err);
  if (slot >= 0) g_slots[slot].folder = true;
  return slot;
}

int ClaimSlotIn(OsFile dir, const std::string& native, std::string* err) {
  const int slot = ClaimCleanupSlot(native, err);
  if (slot >= 0) {
    g_slots[slot].dir = dir;
    g_slots[slot].in_dir = true;
  }
  return slot;
}

int ClaimRestoreSlot(const std::string& native, const std::string& restore_to, std::string* err) {
  if (restore_to.size() >= kCleanupPathMax) {
    *err = "the name is too long";
    return -1;
  }
  const int slot = ClaimCleanupSlot(native, err);
  if (slot >= 0) std::memcpy(g_slots[slot].restore_to, restore_to.c_str(), restore_to.size() + 1);
  return slot;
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

void RemoveRegisteredFiles(void (*remove)(const char* native), void (*restore)(const char* from, const char* to),
                           void (*remove_in)(OsFile dir, const char* native),
                           void (*remove_folder)(const char* native), void (*pause)()) {
  constexpr int kRounds = 50;
  g_closing.store(true);
  for (int round = 0; round < kRounds; ++round) {
    bool pending = false;
    // The files first, then, once none is pending, the folders they were in.
    for (bool folders : {false, true}) {
      if (folders && pending && round + 1 < kRounds) break;
      for (CleanupSlot& slot : g_slots) {
        if (slot.folder != folders) {
          if (slot.state.load() == kPending) pending = true;
          continue;
        }
        int expected = kReady;
        if (slot.state.compare_exchange_strong(expected, kRemoving)) {
          if (folders)
            remove_folder(slot.path);
          else if (slot.restore_to[0] != '\0')
            restore(slot.path, slot.restore_to);
          else if (slot.in_dir)
            remove_in(slot.dir, slot.path);
          else
            remove(slot.path);
        } else if (expected == kPending) {
          pending = true;
        }
      }
    }
    if (!pending) return;
    pause();
  }
}

bool RemoveGuarded(int* slot, const std::string& path, Gone gone, std::string* err) {
  if (*slot < 0) return true;
  InterruptsHeld held;
  int taken = *slot;
  *slot = -1;
  if (!HoldCleanupSlot(taken)) return true;  // the interrupt handler removes it
  std::string why;
  bool ok = RemoveFileAt(path, gone, &why);
  if (!ok) *err = "cannot remove " + path + ": " + why;
  FreeCleanupSlot(taken);
  return ok;
}

}  // namespace qrs::platform
