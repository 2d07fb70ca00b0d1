// An open file as the system knows it, for the classes that hold one.
#pragma once

namespace qrs::platform {

#ifdef _WIN32
using OsFile = void*;  // a HANDLE
inline constexpr OsFile kNoFile = nullptr;
#else
using OsFile = int;  // a file descriptor
inline constexpr OsFile kNoFile = -1;
#endif

}  // namespace qrs::platform
