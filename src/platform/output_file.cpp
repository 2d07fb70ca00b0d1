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

bool OutputFile::HandOver(std::string* err) {
  if (file_ == kNoFile) return NotOpen(err);
  const platform::OsFile file = file_;
  file_ = kNoFile;
  handed_over_ = true;
  return platform::CloseFile(file, err);
}

bool OutputFile::Finish(std::string* err) {
  if (file_ == kNoFile && handed_over_ && slot_ >= 0) {
    // What the other writer left at the temporary name.
    if (!platform::OpenForWriting(temp_, &file_, err)) return false;
    handed_over_ = false;
  }
  if (file_ == kNoFile) return NotOpen(err);
  const platform::OsFile file = file_;
  file_ = kNoFile;
  if (InjectedFault("flush", err) || !platform::FlushFile(file, err) || InjectedFault("close", err)) {
    platform::CloseQuietly(file);
    return false;
  }
  return platform::CloseFile(file, err);
}

bool OutputFile::Publish(std::string* err) {
  if (file_ != kNoFile || slot_ < 0 || published_) {
    *err = published_ ? "the file is already in place" : "the file is not finished";
    return false;
  }
  if (InjectedFault("rename", err)) return false;
  platform::InterruptsHeld held;
  if (!platform::HoldCleanupSlot(slot_)) {
    *err = "interrupted";
    return false;
  }
  if (!platform::RenameOnto(temp_, final_, err)) {
    platform::ArmCleanupSlot(slot_);
    return false;
  }
  platform::FreeCleanupSlot(slot_);
  slot_ = -1;
  published_ = true;
  return true;
}

bool OutputFile::Discard(std::string* err) {
  if (file_ != kNoFile) {
    platform::CloseQuietly(file_);
    file_ = kNoFile;
  }
  return platform::RemoveGuarded(&slot_, temp_, platform::Gone::kFile, err);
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
  return platform::RemoveGuarded(&slot_, path_, platform::Gone::kFileOrFolder, err);
}

bool FolderExists(const std::string& path) { return path.empty() || platform::IsFolder(path); }

bool SyncFolderOf(const std::string& file, std::string* err) {
  if (InjectedFault("sync-folder", err)) return false;
  return platform::SyncFolder(platform::FolderOf(file), err);
}

bool MakeResultFolder(const std::string& native, std::string* err) {
  if (HasNul(native, err)) return false;
  std::string folder = native;
  while (folder.size() > 1 && platform::NameStart(folder) == folder.size()) folder.pop_back();
  std::string why;
  const platform::Attempt made = platform::MakeFolderAt(folder, &why);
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
