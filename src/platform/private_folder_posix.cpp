// The private folder's system calls on POSIX systems: mkdir 0700, and every
// file reached through the folder's descriptor (openat, fstatat, unlinkat,
// renameat), never following a link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/os_interface.h"
#include "platform/posix_calls.h"

namespace qrs::platform {

Attempt MakeFolder(const std::string& native, OsFile* dir, std::string* err) {
  // mkdir fails with EEXIST for anything already at the name, even a dangling link, so success
  // means the folder is new. *err is left alone then, as the caller just tries another name.
  if (mkdir(native.c_str(), 0700) != 0) {
    if (errno == EEXIST) return Attempt::kTryAgain;
    *err = Errno();
    return Attempt::kFailed;
  }
  int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The checks read the opened descriptor, not the name, so they hold for the very folder used
  // later. Mode 0700 & 077 is 0 and passes; 0750 & 077 is 050 and is refused.
  struct stat st;
  // What was just made, unless another swapped it meanwhile: a folder of
  // ours that no other may enter.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    *err = fd < 0 ? Errno() : "the folder made is not the program's own";
    if (fd >= 0) close(fd);
    rmdir(native.c_str());
    return Attempt::kFailed;
  }
  *dir = fd;
  return Attempt::kDone;
}

bool OpenInFolder(OsFile dir, const std::string& /*folder*/, const std::string& name, int access, OsFile* file,
                  std::string* err) {
  int flags = O_CLOEXEC | O_NOFOLLOW;
  // An update lacks O_CREAT, so it fails on a missing file. The 0666 below is cut by the umask;
  // while the file is inside, the folder's 0700 keeps others out.
  flags |= access == 0 ? O_RDONLY : access == 1 ? O_RDWR : O_RDWR | O_CREAT | O_TRUNC;
  int fd;
  do {
    fd = openat(dir, name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *err = Errno();
    return false;
  }
  // Opening also succeeds on things such as a folder or a device, so the type is checked on the
  // descriptor itself.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = "not a regular file";
    close(fd);
    return false;
  }
  *file = fd;
  return true;
}

bool SizeInFolder(OsFile dir, const std::string& /*folder*/, const std::string& name, int64_t* size) {
  struct stat st;
  // A link is looked at itself, not followed, so it counts as no file.
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

bool RemoveInFolder(OsFile dir, const std::string& /*folder*/, const std::string& name, std::string* err) {
  // A file already gone is as good as removed, so a repeated removal succeeds.
  if (unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  *err = Errno();
  return false;
}

bool RenameInFolder(OsFile dir, const std::string& /*folder*/, const std::string& from, const std::string& to,
                    std::string* err) {
  if (renameat(dir, from.c_str(), dir, to.c_str()) == 0) return true;
  *err = Errno();
  return false;
}

bool MoveOutOfFolder(OsFile dir, const std::string& /*folder*/, const std::string& name, const std::string& to,
                     std::string* err) {
  // AT_FDCWD resolves a relative `to` from the working directory. A rename cannot cross file
  // systems, so `to` has to be on the folder's own.
  if (renameat(dir, name.c_str(), AT_FDCWD, to.c_str()) == 0) return true;
  *err = Errno();
  return false;
}

bool RemoveFolder(OsFile dir, const std::string& native, std::string* err) {
  // Only the folder itself: a folder another user moved away leaves at its
  // name whatever that user put there, which is not this run's to remove.
  struct stat mine, there;
  // Device and inode together identify a folder. This has to be settled before the close, while
  // the descriptor can still be asked.
  const bool same = dir >= 0 && fstat(dir, &mine) == 0 && lstat(native.c_str(), &there) == 0 &&
                    mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
  // The descriptor is used up here whatever the result. An empty `native` asks for this close
  // alone.
  if (dir >= 0) close(dir);
  if (native.empty() || !same || rmdir(native.c_str()) == 0 || errno == ENOENT) return true;
  *err = Errno();
  return false;
}

void RemoveFolderQuietly(const char* native) { rmdir(native); }

// Like the function above, it allocates nothing and makes only a call that POSIX allows in a
// signal handler.
void RemoveInFolderQuietly(OsFile dir, const char* native) {
  // Keeps what follows the last slash, so "out/.B.x.tmp/a.tif" is removed as "a.tif" through
  // `dir`; without a slash the whole text is the name.
  const char* name = native;
  for (const char* p = native; *p != '\0'; ++p)
    if (*p == '/') name = p + 1;
  unlinkat(dir, name, 0);
}

bool ReadAt(OsFile file, int64_t offset, void* data, size_t n, size_t* got, std::string* err) {
  char* p = static_cast<char*>(data);
  *got = 0;
  // pread may return less than asked: with n = 10 and 6 bytes read, the next turn asks for 4 at
  // offset + 6. After an error *got still tells how much arrived.
  while (*got < n) {
    ssize_t r = pread(file, p + *got, n - *got, static_cast<off_t>(offset + static_cast<int64_t>(*got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      *err = Errno();
      return false;
    }
    if (r == 0) break;  // the end of the file
    *got += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAt(OsFile file, int64_t offset, const void* data, size_t n, std::string* err) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  // Short writes are continued the same way; on failure, the first `done` bytes are already in the
  // file.
  while (done < n) {
    ssize_t w = pwrite(file, p + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (w < 0) {
      if (errno == EINTR) continue;
      *err = Errno();
      return false;
    }
    // Without this a write that makes no progress would loop for ever.
    if (w == 0) {
      *err = "the system wrote nothing";
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

bool FileSizeOf(OsFile file, int64_t* size, std::string* err) {
  struct stat st;
  if (fstat(file, &st) != 0) {
    *err = Errno();
    return false;
  }
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

bool CutAt(OsFile file, int64_t size, std::string* err) {
  // A size beyond the end lengthens the file with zero bytes instead of cutting it.
  if (ftruncate(file, static_cast<off_t>(size)) == 0) return true;
  *err = Errno();
  return false;
}

}  // namespace qrs::platform
