// The result locks as every system has them: the lock file's name and its
// place in the table of files an interrupt removes, around each system's
// lock (result_lock_posix.cpp, result_lock_win32.cpp).
#include "platform/result_lock.h"

#include <cstdint>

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

std::string platform::LockHolderText(int64_t pid, const std::string& host) {
  return std::to_string(pid) + " " + host + "\n";
}

bool platform::ParseLockHolder(const std::string& text, int64_t* pid, std::string* host) {
  const size_t gap = text.find(' ');
  if (gap == std::string::npos || text.empty() || text.back() != '\n') return false;
  *host = text.substr(gap + 1, text.size() - gap - 2);
  if (host->empty() || host->find_first_of(" \n") != std::string::npos) return false;
  return ParseInteger(text.substr(0, gap), pid) && *pid > 0 && *pid <= INT32_MAX && text[0] != ' ';
}

}  // namespace qrs
