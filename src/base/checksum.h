// A 64-bit checksum of bytes (XXH3, from the xxHash library), to tell
// whether a piece of the point file read twice gave the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qrs {

uint64_t Checksum(const char* data, size_t n);

// The same checksum of bytes given piece after piece: Value() after Add of
// the pieces of some bytes equals Checksum of them all.
class ChecksumStream {
 public:
  ChecksumStream();
  ~ChecksumStream();
  ChecksumStream(const ChecksumStream&) = delete;
  ChecksumStream& operator=(const ChecksumStream&) = delete;
  void Add(const char* data, size_t n);
  uint64_t Value() const;

 private:
  void* state_;
};

}  // namespace qrs
