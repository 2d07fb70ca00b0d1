#include "base/checksum.h"

// The library is used as its header alone, so the Windows build needs no
// library of its own.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace qrs {

uint64_t Checksum(const char* data, size_t n) { return XXH3_64bits(data, n); }

ChecksumStream::ChecksumStream() : state_(XXH3_createState()) { XXH3_64bits_reset(static_cast<XXH3_state_t*>(state_)); }

ChecksumStream::~ChecksumStream() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }

void ChecksumStream::Add(const char* data, size_t n) { XXH3_64bits_update(static_cast<XXH3_state_t*>(state_), data, n); }

uint64_t ChecksumStream::Value() const { return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state_)); }

}  // namespace qrs
