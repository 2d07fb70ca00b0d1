// What the POSIX files of the platform layer share among themselves.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_interface.h"
#include "platform/system_error.h"

namespace qrs::platform {

// The system's text for errno now; a want of descriptors is counted
// (DescriptorShortages).
inline std::string Errno() {
  const int code = errno;
  if (code == EMFILE || code == ENFILE) NoteDescriptorShortage();
  return SystemErrorText(code);
}

// Closes a descriptor; a close interrupted by a signal has closed it too.
int CloseFd(int fd);

// A small text file read whole (of /proc, of a cgroup); false if it cannot be.
bool ReadSmallFile(const std::string& path, std::string* text);
// The folders of this process's cgroup (v2) and of each one above it, its
// own first, the root left out; none without cgroup v2 (cores_posix.cpp).
std::vector<std::string> CgroupFolders();

// What a cgroup's memory limit of `most` bytes leaves, given the texts of
// its use (memory.current, memory.usage_in_bytes) and statistics
// (memory.stat): the limit less the use, not counting the two file-cache
// lines of the statistics named; all of it, as if no limit were set
// (UINT64_MAX), when the use is not a number (memory_posix.cpp).
uint64_t CgroupMemoryLeft(uint64_t most, const std::string& usage, const std::string& stat,
                          const char* const file_cache[2]);

// The C library's heaps set up for the program's allocations (memory_posix.cpp).
void TuneHeaps();

}  // namespace qrs::platform
