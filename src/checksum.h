// A 64-bit checksum of bytes (XXH3, from the xxHash library), to tell
// whether a piece of the point file read twice gave the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qrs {

uint64_t Checksum(const char* data, size_t n);

}  // namespace qrs
