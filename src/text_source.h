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
};

}  // namespace qrs
