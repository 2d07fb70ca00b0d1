// The input files mapped into memory on POSIX systems, and the bus-error
// handler that keeps a file cut short while it is read from ending the
// process (mapped_input_posix.cpp).
#pragma once

#include <cstdint>

namespace qrs::platform {

// Maps the first `size` bytes of the open file `fd` for reading, where
// mapping is allowed (SetFileMapping) and the system can, and makes the
// mapping known to the bus-error handler: true, with *map and *slot (its
// place among the mappings the handler knows). False, with nothing mapped,
// otherwise (no room for it, say): the file is then only read.
bool MapInput(int fd, int64_t size, const char** map, int* slot);
// Undoes MapInput.
void UnmapInput(const char* map, int64_t size, int slot);
// Whether the handler has put zeros in place of some of the mapping.
bool MappedInputCut(int slot);

}  // namespace qrs::platform
