// One writer per result, across processes.
#pragma once

#include <string>

#include "platform/os_file.h"

namespace qrs {

// One writer per result: an advisory lock on the file ".<base>.lock" beside
// the result (`base` is images/F/O_lidar_m4), which the system
// releases when the process dies, so a crash leaves no stale lock. Acquire
// fails at once, with *err "another run is writing this result", when
// another process holds it. Release (and the destructor) removes the lock
// file; the lock file is also removed on interrupt.
class ResultLock {
 public:
  ResultLock() = default;
  ResultLock(const ResultLock&) = delete;
  ResultLock& operator=(const ResultLock&) = delete;
  ~ResultLock();

  bool Acquire(const std::string& base, std::string* err);
  void Release();

 private:
  platform::OsFile file_ = platform::kNoFile;
  std::string path_;  // native
  int slot_ = -1;
};

}  // namespace qrs
