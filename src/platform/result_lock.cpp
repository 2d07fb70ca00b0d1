// The result locks as every system has them: the lock file's name and its
// place in the table of files an interrupt removes, around each system's
// lock (result_lock_posix.cpp, result_lock_win32.cpp).
#include "platform/result_lock.h"

#include "platform/os_interface.h"

namespace qrs {

using platform::kNoFile;

ResultLock::~ResultLock() { Release(); }

bool ResultLock::Acquire(const std::string& base, std::string* err) {
  if (file_ != kNoFile) {
    *err = "the lock is already held";
    return false;
  }
  if (platform::HasNul(base, err)) return false;
  std::string path = platform::LockNameFor(base);
  // Another run may remove the lock file between our open and our lock (its
  // Release): the lock then holds a file no longer there, so try again.
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const platform::Attempt got =
        platform::MakeRegistered(path, &slot_, err, [&] { return platform::LockAt(path, &file_, err); });
    if (got == platform::Attempt::kTryAgain) continue;
    if (got == platform::Attempt::kDone) path_ = path;
    return got == platform::Attempt::kDone;
  }
  *err = "the lock file " + path + " kept being replaced";
  return false;
}

void ResultLock::Release() {
  if (file_ == kNoFile) return;
  {
    // Removed while still locked: a run waiting for the lock then finds
    // the file gone and makes a new one.
    platform::InterruptsHeld held;
    if (platform::HoldCleanupSlot(slot_)) {
      platform::RemoveQuietly(path_.c_str());
      platform::FreeCleanupSlot(slot_);
    }
  }
  slot_ = -1;
  platform::CloseQuietly(file_);
  file_ = kNoFile;
}

}  // namespace qrs
