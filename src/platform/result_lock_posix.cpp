// The result locks on POSIX systems: flock on a lock file, which the system
// lets go when the process dies; where the file system has no locks
// (ENOLCK), the lock file itself, made by exclusive creation. Either way
// the file names its process.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_interface.h"
#include "platform/posix_calls.h"

namespace qrs::platform {

namespace {

constexpr const char* kHeld = "another run is writing this result";

std::string ThisHost() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
  for (char* c = name; *c != '\0'; ++c)
    if (*c == ' ' || *c == '\n') *c = '_';
  return name;
}

// What the lock file open at fd holds, at most 512 bytes.
std::string HolderOf(int fd) {
  std::string text;
  char buf[512];
  ssize_t r;
  do {
    r = pread(fd, buf, sizeof buf, 0);
  } while (r < 0 && errno == EINTR);
  if (r > 0) text.assign(buf, static_cast<size_t>(r));
  return text;
}

bool WriteHolder(int fd, std::string* err) {
  const std::string text = LockHolderText(getpid(), ThisHost());
  ssize_t w;
  do {
    w = pwrite(fd, text.data(), text.size(), 0);
  } while (w < 0 && errno == EINTR);
  if (w == static_cast<ssize_t>(text.size())) return true;
  *err = w < 0 ? Errno() : "written short";
  return false;
}

// Whether fd is still the file named `native`.
bool StillNamed(int fd, const std::string& native) {
  struct stat held_st, named_st;
  return fstat(fd, &held_st) == 0 && stat(native.c_str(), &named_st) == 0 && named_st.st_ino == held_st.st_ino &&
         named_st.st_dev == held_st.st_dev;
}

// The lock without the system's locks. A file this process made is held;
// one found is another run's, unless its process is gone: a process of
// this host that no longer runs, or none named after a moment's wait
// (its maker died between making and writing it).
Attempt HoldByName(const std::string& native, int fd, bool made, OsFile* file, std::string* err) {
  if (made) {
    std::string why;
    if (!WriteHolder(fd, &why)) {
      *err = "cannot lock " + native + ": " + why;
      unlink(native.c_str());
      close(fd);
      return Attempt::kFailed;
    }
    *file = fd;
    return Attempt::kDone;
  }
  int64_t pid = 0;
  std::string host;
  bool named = ParseLockHolder(HolderOf(fd), &pid, &host);
  for (int wait = 0; !named && wait < 20; ++wait) {
    timespec pause{0, 10000000};
    nanosleep(&pause, nullptr);
    named = ParseLockHolder(HolderOf(fd), &pid, &host);
  }
  const bool gone = !named || (host == ThisHost() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
  if (gone) {
    if (StillNamed(fd, native)) unlink(native.c_str());
    close(fd);
    return Attempt::kTryAgain;
  }
  *err = std::string(kHeld) + " (process " + std::to_string(pid) + " on " + host + ", by its lock file " + native +
         ", as this file system has no locks; remove that file if no such run is left)";
  close(fd);
  return Attempt::kFailed;
}

}  // namespace

Attempt LockAt(const std::string& native, OsFile* file, std::string* err) {
  bool made = true;
  int fd = open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    fd = open(native.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) return Attempt::kTryAgain;  // removed by its holder meanwhile
  }
  if (fd < 0) {
    *err = Errno();
    return Attempt::kFailed;
  }
  int r;
  if (LocksRefused()) {
    r = -1;
    errno = ENOLCK;
  } else {
    do {
      r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
  }
  if (r != 0 && errno == ENOLCK) return HoldByName(native, fd, made, file, err);
  if (r != 0) {
    *err = errno == EWOULDBLOCK ? kHeld : "cannot lock " + native + ": " + Errno();
    close(fd);
    return Attempt::kFailed;
  }
  // Locked, but the name may stand for another file by now.
  if (!StillNamed(fd, native)) {
    close(fd);
    return Attempt::kTryAgain;
  }
  // Named after this run too, so that a run on a host without the
  // system's locks sees it held rather than left (nothing lost if the
  // text cannot be written: the lock holds).
  std::string ignored;
  if (WriteHolder(fd, &ignored) && !made) {
    const off_t end = static_cast<off_t>(LockHolderText(getpid(), ThisHost()).size());
    while (ftruncate(fd, end) != 0 && errno == EINTR) {
    }
  }
  *file = fd;
  return Attempt::kDone;
}

}  // namespace qrs::platform
