// The result locks on POSIX systems: flock on a lock file, which the system
// lets go when the process dies.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_interface.h"
#include "platform/posix_calls.h"

namespace qrs::platform {

Attempt LockAt(const std::string& native, OsFile* file, std::string* err) {
  int fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    *err = Errno();
    return Attempt::kFailed;
  }
  int r;
  do {
    r = flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    *err = errno == EWOULDBLOCK ? "another run is writing this result" : "cannot lock " + native + ": " + Errno();
    close(fd);
    return Attempt::kFailed;
  }
  struct stat held_st, named_st;
  if (fstat(fd, &held_st) != 0) {
    *err = Errno();
    close(fd);
    return Attempt::kFailed;
  }
  // Locked, but the name may stand for another file by now.
  if (stat(native.c_str(), &named_st) != 0 || named_st.st_ino != held_st.st_ino || named_st.st_dev != held_st.st_dev) {
    close(fd);
    return Attempt::kTryAgain;
  }
  *file = fd;
  return Attempt::kDone;
}

}  // namespace qrs::platform
