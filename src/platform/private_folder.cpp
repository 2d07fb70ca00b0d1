// The private folder as every system has it: its name, its files' places in
// the table an interrupt removes, and the fault point around each system's
// calls (private_folder_posix.cpp, private_folder_win32.cpp).
#include "platform/private_folder.h"

#include <algorithm>

#include "platform/os_interface.h"

namespace qrs {

using platform::HasNul;
using platform::InjectedFault;

namespace {

// A name of the folder's own: a bare name, nothing that leaves it.
bool BadName(const std::string& name, std::string* err) {
  // A NUL would end the name early once it is passed on as a C string, so the name checked here
  // would not be the name opened.
  if (HasNul(name, err)) return true;
  // Both separators are refused on every system, so "a/b" and "..\x" fail alike, while "a..b"
  // passes.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
    *err = "not a name of the folder's: " + name;
    return true;
  }
  return false;
}

}  // namespace

PrivateFolder::~PrivateFolder() {
  // Nobody is left to tell of a failure here. After an earlier Remove(), or when Make() never
  // succeeded, slot_ is -1 and the call does nothing.
  std::string ignored;
  Remove(&ignored);
}

bool PrivateFolder::Make(const std::string& base, std::string* err) {
  if (slot_ >= 0) {
    *err = "the folder is already made";
    return false;
  }
  if (HasNul(base, err) || InjectedFault("create", err)) return false;
  constexpr int kAttempts = 8;
  // Only a name already taken leads to another turn, each with a fresh random part; any other
  // failure ends the search at once.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string native = platform::TempNameFor(base, platform::RandomHex(12));
    int slot = -1;
    // The slot is claimed before the folder exists and armed only once it does, all with
    // interrupts held, so no folder stands without an entry in the table. A failed turn gives its
    // slot back, and the hold ends with the lambda, before the next turn.
    const platform::Attempt got = [&] {
      platform::InterruptsHeld held;
      slot = platform::ClaimFolderSlot(native, err);
      if (slot < 0) return platform::Attempt::kFailed;
      const platform::Attempt made = platform::MakeFolder(native, &dir_, err);
      if (made == platform::Attempt::kDone)
        platform::ArmCleanupSlot(slot);
      else
        platform::FreeCleanupSlot(slot);
      return made;
    }();
    if (got == platform::Attempt::kTryAgain) continue;
    if (got != platform::Attempt::kDone) return false;
    // Set only on success: slot_ >= 0 is what made(), Open() and Remove() take as the sign that a
    // folder exists.
    slot_ = slot;
    path_ = native;
    return true;
  }
  *err = "no free temporary name after " + std::to_string(kAttempts) + " attempts";
  return false;
}

template <typename Step>
bool PrivateFolder::Registered(const std::string& name, std::string* err, Step&& make) {
  // A name has at most one entry in files_, so making a file again reuses its slot instead of
  // claiming a second.
  for (const Held& h : files_) {
    if (h.name != name) continue;
    // Made again (GDAL's "w" of a file it made before): pending meanwhile
    // too, unless the interrupt handler has it already.
    platform::InterruptsHeld held;
    if (!platform::HoldCleanupSlot(h.slot)) {
      *err = "interrupted";
      return false;
    }
    const bool done = make();
    // Armed again even when make() failed, because the file made earlier may still be there to
    // remove.
    platform::ArmCleanupSlot(h.slot);
    return done;
  }
  // The separator follows the one path_ already uses: "out/.B.x.tmp" and "a.tif" give
  // "out/.B.x.tmp/a.tif".
  const std::string native = path_ + (path_.find('\\') != std::string::npos ? "\\" : "/") + name;
  platform::InterruptsHeld held;
  // Claimed before make() runs, so that a lack of slots fails the call while there is still no
  // file to clean up.
  const int slot = platform::ClaimSlotIn(dir_, native, err);
  if (slot < 0) return false;
  if (!make()) {
    platform::FreeCleanupSlot(slot);
    return false;
  }
  platform::ArmCleanupSlot(slot);
  files_.push_back({name, slot});
  return true;
}

// Gives up the slot and the entry without touching any file; a name that was never registered is
// passed over. Callers use it once the file has left that name.
void PrivateFolder::Forget(const std::string& name) {
  auto at = std::find_if(files_.begin(), files_.end(), [&](const Held& h) { return h.name == name; });
  if (at == files_.end()) return;
  platform::FreeCleanupSlot(at->slot);
  files_.erase(at);
}

bool PrivateFolder::Open(const std::string& name, Access access, platform::OsFile* file, std::string* err) {
  if (slot_ < 0) {
    *err = "the folder is not made";
    return false;
  }
  if (BadName(name, err)) return false;
  // A read makes nothing, so it goes past both the "create" fault and the table.
  if (access == Access::kRead) return platform::OpenInFolder(dir_, path_, name, 0, file, err);
  if (InjectedFault("create", err)) return false;
  // OpenInFolder takes the access as a number: 0 reads, 1 updates, 2 creates. An update cannot
  // make a file, so only kCreate goes through Registered().
  const auto open = [&] { return platform::OpenInFolder(dir_, path_, name, access == Access::kUpdate ? 1 : 2, file, err); };
  // Made while its place in the table is pending, so that an interrupt waits for it.
  return access == Access::kCreate ? Registered(name, err, open) : open();
}

bool PrivateFolder::SizeOf(const std::string& name, int64_t* size) const {
  std::string ignored;
  return slot_ >= 0 && !BadName(name, &ignored) && platform::SizeInFolder(dir_, path_, name, size);
}

bool PrivateFolder::RemoveFile(const std::string& name, std::string* err) {
  if (BadName(name, err) || InjectedFault("remove", err)) return false;
  if (!platform::RemoveInFolder(dir_, path_, name, err)) return false;
  // Reached only after the removal succeeded; a file that could not be removed stays registered,
  // and Remove() tries it again.
  Forget(name);
  return true;
}

bool PrivateFolder::RenameFile(const std::string& from, const std::string& to, std::string* err) {
  if (BadName(from, err) || BadName(to, err) || InjectedFault("rename", err)) return false;
  // The new name is registered before the old one is forgotten, so the file is covered under one
  // name or the other throughout. If the rename fails, `from` keeps its entry.
  if (!Registered(to, err, [&] { return platform::RenameInFolder(dir_, path_, from, to, err); })) return false;
  Forget(from);
  return true;
}

bool PrivateFolder::MoveOut(const std::string& name, const std::string& final_native, std::string* err) {
  if (BadName(name, err) || InjectedFault("rename", err)) return false;
  // Held across the move and Forget(), so that the folder and the table change as one step for the
  // interrupt handler.
  platform::InterruptsHeld held;
  if (!platform::MoveOutOfFolder(dir_, path_, name, final_native, err)) return false;
  Forget(name);
  return true;
}

bool PrivateFolder::Remove(std::string* err) {
  // No folder counts as success, which makes a repeated call harmless.
  if (slot_ < 0) return true;
  bool ok = true;
  {
    platform::InterruptsHeld held;
    // The files go first, since a folder can be removed only when empty. One failure does not stop
    // the rest: each adds its own line to *err.
    for (const Held& h : files_) {
      if (!platform::HoldCleanupSlot(h.slot)) continue;  // the interrupt handler removes it
      // Through the folder as opened, whatever its name leads to now.
      std::string why;
      if (!platform::RemoveInFolder(dir_, path_, h.name, &why)) {
        err->append(err->empty() ? "" : "\n").append("cannot remove " + h.name + " in " + path_ + ": " + why);
        ok = false;
      }
      platform::FreeCleanupSlot(h.slot);
    }
    files_.clear();
  }
  platform::InterruptsHeld held;
  const int slot = slot_;
  // Cleared before the outcome is known, so a later call, the destructor's included, does not work
  // on this folder again even if removing it fails.
  slot_ = -1;
  const bool mine = platform::HoldCleanupSlot(slot);
  std::string why;
  if (mine && !platform::RemoveFolder(dir_, path_, &why)) {
    err->append(err->empty() ? "" : "\n").append("cannot remove " + path_ + ": " + why);
    ok = false;
  } else if (!mine) {
    platform::RemoveFolder(dir_, std::string(), &why);  // closes it; the interrupt handler removes it
  }
  // RemoveFolder has closed the descriptor on either branch; its number may soon belong to another
  // file, so it must not be kept.
  dir_ = platform::kNoFile;
  platform::FreeCleanupSlot(slot);
  return ok;
}

// The fault is asked for before the system call, so an injected failure reads nothing and leaves
// *got unset. The writing, cutting and flushing calls below follow the same order.
bool ReadFileAt(platform::OsFile file, int64_t offset, void* data, size_t n, size_t* got, std::string* err) {
  if (InjectedFault("read", err)) return false;
  return platform::ReadAt(file, offset, data, n, got, err);
}

bool WriteFileAt(platform::OsFile file, int64_t offset, const void* data, size_t n, std::string* err) {
  if (InjectedFault("write", err)) return false;
  return platform::WriteAt(file, offset, data, n, err);
}

bool SizeOfFile(platform::OsFile file, int64_t* size, std::string* err) {
  return platform::FileSizeOf(file, size, err);
}

bool CutFile(platform::OsFile file, int64_t size, std::string* err) {
  if (InjectedFault("truncate", err)) return false;
  return platform::CutAt(file, size, err);
}

bool SyncFile(platform::OsFile file, std::string* err) {
  if (InjectedFault("flush", err)) return false;
  return platform::FlushFile(file, err);
}

bool CloseOpenFile(platform::OsFile file, std::string* err) {
  if (InjectedFault("close", err)) {
    // An injected failure must still release the descriptor, as the caller takes the file to be
    // closed whatever is returned.
    platform::CloseQuietly(file);
    return false;
  }
  return platform::CloseFile(file, err);
}

}  // namespace qrs
