// The result files' system calls on POSIX systems: exclusive creation,
// write, fsync, rename, unlink; the order around them is output_file.cpp's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/memory.h"
#include "platform/os_interface.h"
#include "platform/posix_calls.h"

namespace qrs::platform {

int CloseFd(int fd) {
  int r = close(fd);
  return r != 0 && errno == EINTR ? 0 : r;
}

bool IsFolder(const std::string& native) {
  struct stat st;
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool NonFolderAt(const std::string& native) {
  struct stat st;
  return lstat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

Attempt CreateNewFile(const std::string& native, OsFile* file, std::string* err) {
  int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Attempt::kTryAgain;
    *err = Errno();
    return Attempt::kFailed;
  }
  *file = fd;
  return Attempt::kDone;
}

bool OpenForWriting(const std::string& native, OsFile* file, std::string* err) {
  int fd = open(native.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *err = Errno();
    return false;
  }
  *file = fd;
  return true;
}

bool WriteAllTo(OsFile fd, const void* data, size_t n, std::string* err) {
  const size_t size = n;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      *err = Errno();
      return false;
    }
    if (w == 0) {
      *err = "the system wrote nothing";
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
#if defined(__linux__)
  // After a large block (the raster), the system starts writing what the
  // file holds so far to the disk while the rest is written, so that Finish
  // waits for less. Only a hint: a failure shows at Finish.
  if (size > (size_t{1} << 20)) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)size;
#endif
  return true;
}

void ReserveBytes(OsFile fd, int64_t bytes) {
#if defined(__linux__)
  // A tmpfs takes the pages of a write one at a time, at the same pace
  // whatever the threads; fallocate takes them all at once, in less time,
  // and the writes then only copy. On a disk's file system it only marks
  // the blocks as unwritten, which the disk's flush then pays for.
  constexpr decltype(statfs::f_type) kTmpfsMagic = 0x01021994;
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0 || fs.f_type != kTmpfsMagic) return;
  if (AvailableMemoryBytes() / 4 < static_cast<uint64_t>(bytes)) return;
  while (fallocate(fd, 0, 0, static_cast<off_t>(bytes)) != 0 && errno == EINTR) {
  }
#else
  (void)fd;
  (void)bytes;
#endif
}

bool SyncFileData(OsFile fd, std::string* err) {
#if defined(__linux__)
  const int r = fdatasync(fd);
#else
  const int r = fsync(fd);
#endif
  if (r != 0) {
    *err = Errno();
    return false;
  }
  return true;
}

bool FlushFile(OsFile fd, std::string* err) {
  if (fsync(fd) != 0) {
    *err = Errno();
    return false;
  }
  return true;
}

bool CloseFile(OsFile fd, std::string* err) {
  if (CloseFd(fd) != 0) {
    *err = Errno();
    return false;
  }
  return true;
}

void CloseQuietly(OsFile fd) { close(fd); }

bool RenameOnto(const std::string& from, const std::string& to, std::string* err) {
  if (rename(from.c_str(), to.c_str()) != 0) {
    *err = Errno();
    return false;
  }
  return true;
}

// ENOENT is both a file and a folder of its path missing.
bool RemoveFileAt(const std::string& native, Gone /*gone*/, std::string* why) {
  if (unlink(native.c_str()) == 0 || errno == ENOENT) return true;
  *why = Errno();
  return false;
}

bool SyncFolder(const std::string& folder, std::string* err) {
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *err = Errno();
    return false;
  }
  // Some file systems cannot sync a folder (EINVAL); they have nothing to flush.
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  if (!ok) *err = Errno();
  close(fd);
  return ok;
}

Attempt MakeFolderAt(const std::string& native, std::string* err) {
  if (mkdir(native.c_str(), 0777) == 0) return Attempt::kDone;
  if (errno == EEXIST) return Attempt::kTryAgain;
  *err = Errno();
  return Attempt::kFailed;
}

}  // namespace qrs::platform
