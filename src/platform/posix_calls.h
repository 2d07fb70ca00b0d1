// What the POSIX files of the platform layer share among themselves.
#pragma once

#include <cerrno>
#include <string>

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

// The C library's heaps set up for the program's allocations (memory_posix.cpp).
void TuneHeaps();

}  // namespace qrs::platform
