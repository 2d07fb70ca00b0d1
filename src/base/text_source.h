// Where the passes read the text of a point file from: a file read at
// given offsets by any number of threads at once, or a stream such as a
// compressed file, whose text can only be produced from its beginning on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qrs {

class TextSource {
 public:
  virtual ~TextSource() = default;
  // Reads up to n bytes of text at `offset` into buf; *got is the count,
  // less than n only at the end of the text. Returns false on a read error,
  // with *err the reason.
  virtual bool ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const = 0;
  // True when several threads may read at once, at any offsets. Otherwise
  // one thread reads, mostly forward.
  virtual bool Positional() const = 0;

  // The whole text as mapped memory, *size bytes that any thread may read
  // for as long as the source is open; nullptr when the source is read
  // only by ReadAt, or is to be read by it now (a file that changed size
  // since it was mapped, say).
  virtual const char* Mapped(int64_t* size) const {
    *size = 0;
    return nullptr;
  }
  // The mapped bytes [offset, offset + n) are not needed for a while: the
  // memory that holds them may be let go. They read the same when asked
  // for again.
  virtual void LetGo(int64_t offset, size_t n) const {
    (void)offset;
    (void)n;
  }
  // True once part of the mapped text could not be read (the file was cut
  // short after it was mapped, or the disk failed): such bytes read as
  // zeros, and whatever was read from the mapping is not to be trusted.
  virtual bool CutShort() const { return false; }
};

}  // namespace qrs
