#include "checksum.h"

// The library is used as its header alone, so the Windows build needs no
// library of its own.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace qrs {

uint64_t Checksum(const char* data, size_t n) { return XXH3_64bits(data, n); }

}  // namespace qrs
