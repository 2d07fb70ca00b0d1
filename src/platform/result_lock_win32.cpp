// The result locks on Windows: LockFileEx on a lock file deleted when its
// last handle closes, the process's end included.
#include "platform/os_interface.h"
#include "platform/win32_calls.h"

namespace qrs::platform {

// The file is deleted on close and never replaced while open, so a lock is
// never to be tried again here.
Attempt LockAt(const std::string& native, OsFile* file, std::string* err) {
  HANDLE h = CreateFileA(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = LastError();
    return Attempt::kFailed;
  }
  OVERLAPPED whole{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    DWORD code = GetLastError();
    *err = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING
               ? "another run is writing this result"
               : "cannot lock " + native + ": " + WindowsErrorText(code);
    CloseHandle(h);
    return Attempt::kFailed;
  }
  *file = h;
  return Attempt::kDone;
}

}  // namespace qrs::platform
