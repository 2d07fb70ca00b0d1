// The result files as every system has them: the temporary name, the table
// of files an interrupt removes and the fault point around each system's
// calls (output_file_posix.cpp, output_file_win32.cpp).
#include "platform/output_file.h"

#include "base/text_format.h"
#include "platform/os_interface.h"

namespace qrs {

using platform::HasNul;
using platform::InjectedFault;
using platform::kNoFile;

namespace {

bool NotOpen(std::string* err) {
  *err = "the file is not open";
  return false;
}

}  // namespace

OutputFile::~OutputFile() {
  std::string ignored;
  Discard(&ignored);
}

// Also refused while a finished file waits for Publish, since slot_ stays set until then. After
// Publish both file_ and slot_ are empty again, so the object can be used for another file.
bool OutputFile::Create(const std::string& final_path, std::string* err) {
  if (file_ != kNoFile || slot_ >= 0) {
    *err = "the file is already open";
    return false;
  }
  final_ = final_path;
  temp_.clear();
  published_ = false;
  handed_over_ = false;
  if (HasNul(final_path, err) || InjectedFault("create", err)) return false;
  // A folder at the final name could never be replaced by the file.
  if (platform::IsFolder(final_path)) {
    *err = "a folder stands at that name";
    return false;
  }
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Only a name already taken goes round again, with new random digits each time; any other
    // failure ends the loop at once with its own *err.
    std::string native = platform::TempNameFor(final_path, platform::RandomHex(12));
    const platform::Attempt got = platform::MakeRegistered(
        native, &slot_, err, [&] { return platform::CreateNewFile(native, &file_, err); });
    if (got == platform::Attempt::kTryAgain) continue;
    if (got == platform::Attempt::kDone) temp_ = native;
    return got == platform::Attempt::kDone;
  }
  *err = "no free temporary name after " + std::to_string(kAttempts) + " attempts";
  return false;
}

// No cleanup slot is claimed here: slot_ stays -1 and in_folder_ marks the file instead, which is
// how Finish, Publish and Discard choose their path. After HandOver or Finish, in_folder_ alone
// shows that a file is still held, hence the third test.
bool OutputFile::CreateIn(PrivateFolder& folder, const std::string& final_path, std::string* err) {
  if (file_ != kNoFile || slot_ >= 0 || in_folder_) {
    *err = "the file is already open";
    return false;
  }
  final_ = final_path;
  published_ = false;
  handed_over_ = false;
  if (HasNul(final_path, err)) return false;
  if (platform::IsFolder(final_path)) {
    *err = "a folder stands at that name";
    return false;
  }
  folder_ = &folder;
  // For "out/a.tif" NameStart gives 4, so name_ is "a.tif"; without a separator it gives 0 and the
  // whole path is the name.
  name_ = final_path.substr(platform::NameStart(final_path));
  temp_ = folder.path() + (folder.path().find('\\') != std::string::npos ? "\\" : "/") + name_;
  if (!folder.Open(name_, PrivateFolder::Access::kCreate, &file_, err)) return false;
  // Set only once the file is open, so that a failed Open leaves Discard nothing to remove.
  in_folder_ = true;
  return true;
}

bool OutputFile::Write(const void* data, size_t n, std::string* err) {
  if (InjectedFault("write", err)) return false;
  if (file_ == kNoFile) return NotOpen(err);
  return platform::WriteAllTo(file_, data, n, err);
}

void OutputFile::Reserve(int64_t bytes) {
  if (file_ != kNoFile && bytes > 0) platform::ReserveBytes(file_, bytes);
}

bool OutputFile::SyncData(std::string* err) {
  if (InjectedFault("sync", err)) return false;
  if (file_ == kNoFile) return NotOpen(err);
  return platform::SyncFileData(file_, err);
}

// file_ is cleared before the close, so that a close that fails is never repeated by Discard. The
// slot or in_folder_ stays as it was, and the file is still removed if it is not published.
bool OutputFile::HandOver(std::string* err) {
  if (file_ == kNoFile) return NotOpen(err);
  const platform::OsFile file = file_;
  file_ = kNoFile;
  handed_over_ = true;
  return platform::CloseFile(file, err);
}

bool OutputFile::Finish(std::string* err) {
  if (file_ == kNoFile && handed_over_ && in_folder_) {
    if (!folder_->Open(name_, PrivateFolder::Access::kUpdate, &file_, err)) return false;
    // Cleared only after the file is open again, so a failed Open leaves the file handed over and
    // Publish of a folder's file still refuses it.
    handed_over_ = false;
  }
  if (file_ == kNoFile && handed_over_ && slot_ >= 0) {
    // What the other writer left at the temporary name.
    if (!platform::OpenForWriting(temp_, &file_, err)) return false;
    handed_over_ = false;
  }
  if (file_ == kNoFile) return NotOpen(err);
  const platform::OsFile file = file_;
  // Given up before the flush: whichever step fails, the file is closed once here and a later
  // Discard does not close it again.
  file_ = kNoFile;
  if (InjectedFault("flush", err) || !platform::FlushFile(file, err) || InjectedFault("close", err)) {
    platform::CloseQuietly(file);
    return false;
  }
  return platform::CloseFile(file, err);
}

// Checks that the file is closed and not yet in place; that Finish returned true is for the caller
// to have seen.
bool OutputFile::Publish(std::string* err) {
  if (in_folder_ && file_ == kNoFile && !handed_over_) {
    if (!folder_->MoveOut(name_, final_, err)) return false;
    in_folder_ = false;
    published_ = true;
    return true;
  }
  if (file_ != kNoFile || slot_ < 0 || published_) {
    *err = published_ ? "the file is already in place" : "the file is not finished";
    return false;
  }
  if (InjectedFault("rename", err)) return false;
  // Held until return, so that on this thread no interrupt falls between the rename and the slot's
  // release.
  platform::InterruptsHeld held;
  if (!platform::HoldCleanupSlot(slot_)) {
    *err = "interrupted";
    return false;
  }
  if (!platform::RenameOnto(temp_, final_, err)) {
    // The temporary file still exists, so it goes back to being removed by an interrupt or by
    // Discard.
    platform::ArmCleanupSlot(slot_);
    return false;
  }
  platform::FreeCleanupSlot(slot_);
  // With no slot left, a later Discard, the destructor's included, has nothing to remove.
  slot_ = -1;
  published_ = true;
  return true;
}

bool OutputFile::Discard(std::string* err) {
  if (file_ != kNoFile) {
    platform::CloseQuietly(file_);
    file_ = kNoFile;
  }
  if (in_folder_) {
    // Cleared before the removal is tried, so a removal that fails is reported once and not tried
    // again by the destructor.
    in_folder_ = false;
    handed_over_ = false;
    std::string why;
    if (folder_->made() && !folder_->RemoveFile(name_, &why)) {
      *err = "cannot remove " + temp_ + ": " + why;
      return false;
    }
  }
  return platform::RemoveGuarded(&slot_, temp_, platform::Gone::kFile, err);
}

// Undoing is the default: unless Drop has emptied kept_, leaving the scope restores the earlier
// files, and a failure to do so goes unreported.
EarlierSet::~EarlierSet() {
  std::string ignored;
  PutBack(&ignored);
}

bool EarlierSet::SetAside(const std::string& final_path, std::string* err) {
  if (HasNul(final_path, err)) return false;
  if (platform::IsFolder(final_path)) return true;
  int slot = -1;
  if (!platform::NonFolderAt(final_path)) {
    // Nothing to keep: what the new set puts at the name is what is undone.
    if (platform::MakeRegistered(final_path, &slot, err, [] { return platform::Attempt::kDone; }) !=
        platform::Attempt::kDone)
      return false;
    // The empty aside tells PutBack to remove what stands at the name, and Drop that there is no
    // earlier file to remove.
    kept_.push_back({final_path, std::string(), slot});
    return true;
  }
  if (InjectedFault("set-aside", err)) return false;
  const std::string aside = platform::AsideNameFor(final_path, platform::RandomHex(12));
  platform::InterruptsHeld held;
  // Claimed before the rename, so that the earlier file is never aside without a slot that knows
  // its way back.
  slot = platform::ClaimRestoreSlot(aside, final_path, err);
  if (slot < 0) return false;
  if (!platform::RenameOnto(final_path, aside, err)) {
    platform::FreeCleanupSlot(slot);
    return false;
  }
  platform::ArmCleanupSlot(slot);
  kept_.push_back({final_path, aside, slot});
  return true;
}

bool EarlierSet::PutBack(std::string* err) {
  bool ok = true;
  platform::InterruptsHeld held;
  // Backwards matters when a name was set aside twice: with X moved to A1 and then Y to A2, Y goes
  // back first and X then replaces it, as it stood at the start.
  for (auto k = kept_.rbegin(); k != kept_.rend(); ++k) {
    if (!platform::HoldCleanupSlot(k->slot)) continue;  // the interrupt handler puts it back
    std::string why;
    const bool done = k->aside.empty() ? platform::RemoveFileAt(k->final_path, platform::Gone::kFile, &why)
                                       : platform::RenameOnto(k->aside, k->final_path, &why);
    if (!done) {
      // Failures are gathered one to a line, after whatever *err already holds.
      err->append(err->empty() ? "" : "\n")
          .append(k->aside.empty() ? "cannot remove " + k->final_path
                                   : "cannot put back " + k->aside + " as " + k->final_path)
          .append(": " + why);
      ok = false;
    }
    // Freed after a failure too: an interrupt does not try this file again.
    platform::FreeCleanupSlot(k->slot);
  }
  kept_.clear();
  return ok;
}

bool EarlierSet::Drop(std::string* err) {
  bool ok = true;
  {
    // All at once, so that an interrupt finds either every earlier file
    // still to put back or none.
    platform::InterruptsHeld held;
    for (const Kept& k : kept_)
      if (!platform::HoldCleanupSlot(k.slot)) {
        // The interrupt handler is putting the earlier set back already.
        for (const Kept& h : kept_) {
          // Only the slots before k were held by this loop. With three kept and the second
          // refused, the first alone is made ready again; the third was never touched.
          if (&h == &k) break;
          platform::ArmCleanupSlot(h.slot);
        }
        *err = "interrupted";
        // kept_ is left as it is, so PutBack can still restore the files the handler has not
        // taken.
        return false;
      }
    for (const Kept& k : kept_) platform::FreeCleanupSlot(k.slot);
  }
  // The slots are free by now, so the new set stays whatever happens here; false from this loop
  // means only that an earlier file was left aside.
  for (const Kept& k : kept_) {
    std::string why;
    if (!k.aside.empty() && !platform::RemoveFileAt(k.aside, platform::Gone::kFile, &why)) {
      err->append(err->empty() ? "" : "\n").append("cannot remove the earlier file kept aside at " + k.aside + ": " + why);
      ok = false;
    }
  }
  kept_.clear();
  return ok;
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
  // Whether the file exists yet or not.
  if (platform::MakeRegistered(native, &slot_, err, [] { return platform::Attempt::kDone; }) !=
      platform::Attempt::kDone)
    return false;
  path_ = native;
  return true;
}

bool ScratchGuard::Remove(std::string* err) {
  // Unlike a result's temporary file, a scratch file whose folder is missing too counts as gone.
  return platform::RemoveGuarded(&slot_, path_, platform::Gone::kFileOrFolder, err);
}

bool FolderExists(const std::string& path) { return path.empty() || platform::IsFolder(path); }

bool SyncFolderOf(const std::string& file, std::string* err) {
  if (InjectedFault("sync-folder", err)) return false;
  // A bare file name has the folder "", which SyncFolder takes as the current one.
  return platform::SyncFolder(platform::FolderOf(file), err);
}

bool MakeResultFolder(const std::string& native, std::string* err) {
  if (HasNul(native, err)) return false;
  // Trailing separators are dropped, "out//" becoming "out", because FolderOf would otherwise give
  // the folder itself as its parent. A lone "/" is kept.
  std::string folder = native;
  while (folder.size() > 1 && platform::NameStart(folder) == folder.size()) folder.pop_back();
  std::string why;
  const platform::Attempt made = platform::MakeFolderAt(folder, &why);
  // Making comes first and looking after, so a folder that already stood there, or that another
  // process made meanwhile, is accepted as well.
  if (made == platform::Attempt::kDone || platform::IsFolder(folder)) return true;
  const std::string parent = platform::FolderOf(folder);
  if (made == platform::Attempt::kTryAgain)
    *err = Shown(native) + ": not a folder";
  else if (!parent.empty() && !platform::IsFolder(parent))
    *err = Shown(native) + ": its folder " + Shown(parent) + " does not exist (only the last folder is made)";
  else
    *err = Shown(native) + ": cannot make this folder: " + why;
  return false;
}

}  // namespace qrs
