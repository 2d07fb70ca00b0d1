// The point files, read: their stamps, and the files read at offsets or
// mapped into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text_source.h"

namespace qrs {

// What identifies the content of a file without reading it: if either
// changes, the file has changed.
struct FileStamp {
  int64_t size = -1;
  int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`; false when there is none.
bool StampOf(const std::string& path, FileStamp* stamp);

// A file read as bytes at given offsets. Several threads may read at once.
// On POSIX systems a file is also mapped into memory when it is opened
// (Mapped), so that the passes read it without copying it; a mapped file
// that is cut short while it is read makes no crash: the bytes past its new
// end read as zeros and CutShort says so. Windows reads it with ReadAt only.
class InputFile : public TextSource {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override;

  // Opens the regular file at `path`, without ever blocking: a
  // FIFO, a device or a folder is refused ("not a regular file: a FIFO",
  // "... a folder", "... a device"). On failure sets *err to the reason.
  bool Open(const std::string& path, std::string* err);
  // Reads up to n bytes at `offset` into buf; *got is the count, less than n
  // only at the end of the file. Returns false on a read error.
  bool ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const override;
  bool Positional() const override { return true; }
  const char* Mapped(int64_t* size) const override;
  void LetGo(int64_t offset, size_t n) const override;
  bool CutShort() const override;
  // The file's size and modification time now.
  bool Stamp(FileStamp* stamp, std::string* err) const;

 private:
  void Close();

#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
  const char* map_ = nullptr;  // the file's first map_size_ bytes, or null
  int64_t map_size_ = 0;
  int map_slot_ = -1;  // its place among the mappings the bus-error handler knows
#endif
};

// Whether InputFile::Open maps the files it opens where it can, as it does
// unless told otherwise: the tests hold the reads by ReadAt against it.
void SetFileMapping(bool allowed);

}  // namespace qrs
