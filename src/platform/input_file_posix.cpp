// The point files on POSIX systems: opened without blocking, read by pread,
// and mapped where they can be (mapped_input_posix.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/input_file.h"
#include "platform/mapped_input_posix.h"
#include "platform/memory.h"
#include "platform/os_interface.h"
#include "platform/posix_calls.h"

namespace qrs {

using platform::Errno;
using platform::HasNul;

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (map_ != nullptr) {
    platform::UnmapInput(map_, map_size_, map_slot_);
    map_ = nullptr;
    map_size_ = 0;
    map_slot_ = -1;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

namespace {

// The size of the open file fd now, or -1.
int64_t SizeNow(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

// The mapping holds the file only while the file has the size it had when
// it was mapped: one that has grown since is read further by ReadAt, and
// one cut short reads as zeros from its new end to the old.
const char* InputFile::Mapped(int64_t* size) const {
  *size = 0;
  if (map_ == nullptr || SizeNow(fd_) != map_size_) return nullptr;
  *size = map_size_;
  return map_;
}

void InputFile::LetGo(int64_t offset, size_t n) const {
  if (map_ == nullptr || offset < 0 || offset >= map_size_) return;
  // Whole pages within the range (the mapping starts on a page); the pages
  // stay in the system's cache.
  const int64_t end = std::min(offset + static_cast<int64_t>(n), map_size_);
  DiscardMemory(const_cast<char*>(map_) + offset, static_cast<size_t>(end - offset));
}

bool InputFile::CutShort() const {
  if (map_ == nullptr) return false;
  if (platform::MappedInputCut(map_slot_)) return true;
  // Shorter now, the mapped bytes past its new end read as zeros (those of
  // the page it ends in, with no bus error); grown, it still holds them all.
  return SizeNow(fd_) < map_size_;
}

bool InputFile::Open(const std::string& path, std::string* err) {
  if (HasNul(path, err)) return false;
  Close();
  // Without O_NONBLOCK a FIFO would wait here for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *err = Errno();
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *err = Errno();
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = std::string("not a regular file: ") +
           (S_ISFIFO(st.st_mode) ? "a FIFO" : S_ISDIR(st.st_mode) ? "a folder" : S_ISSOCK(st.st_mode) ? "a socket" : "a device");
    close(fd);
    return false;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *err = Errno();
    close(fd);
    return false;
  }
  fd_ = fd;
  // Mapped when it can be; otherwise (no room for it, say) it is only read.
  if (platform::MapInput(fd, static_cast<int64_t>(st.st_size), &map_, &map_slot_))
    map_size_ = static_cast<int64_t>(st.st_size);
  return true;
}

bool InputFile::ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const {
  *got = 0;
  while (*got < n) {
    ssize_t r = pread(fd_, buf + *got, n - *got, static_cast<off_t>(offset + static_cast<int64_t>(*got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      *err = Errno();
      return false;
    }
    if (r == 0) return true;
    *got += static_cast<size_t>(r);
  }
  return true;
}

namespace {

void StampFromStat(const struct stat& st, FileStamp* stamp) {
  stamp->size = static_cast<int64_t>(st.st_size);
#ifdef __APPLE__
  const timespec& mtime = st.st_mtimespec;
#else
  const timespec& mtime = st.st_mtim;
#endif
  stamp->mtime_ns = static_cast<int64_t>(mtime.tv_sec) * 1000000000 + static_cast<int64_t>(mtime.tv_nsec);
}

}  // namespace

bool InputFile::Stamp(FileStamp* stamp, std::string* err) const {
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    *err = Errno();
    return false;
  }
  StampFromStat(st, stamp);
  return true;
}

bool StampOf(const std::string& path, FileStamp* stamp) {
  struct stat st;
  if (path.find('\0') != std::string::npos || stat(path.c_str(), &st) != 0) return false;
  StampFromStat(st, stamp);
  return true;
}

}  // namespace qrs
