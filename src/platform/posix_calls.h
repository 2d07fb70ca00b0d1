// What the POSIX files of the platform layer share among themselves.
#pragma once

#include <cerrno>
#include <string>

#include "platform/system_error.h"

namespace qrs::platform {

// The system's text for errno now.
inline std::string Errno() { return SystemErrorText(errno); }

// Closes a descriptor; a close interrupted by a signal has closed it too.
int CloseFd(int fd);

// The C library's heaps set up for the program's allocations (memory_posix.cpp).
void TuneHeaps();

}  // namespace qrs::platform
