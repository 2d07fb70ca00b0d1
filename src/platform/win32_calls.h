// What the Windows files of the platform layer share among themselves.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "platform/os_interface.h"

namespace qrs::platform {

// The system's text for a Windows error code, and for GetLastError() now.
std::string WindowsErrorText(DWORD code);
// A want of handles is counted (DescriptorShortages).
inline std::string LastError() {
  const DWORD code = GetLastError();
  if (code == ERROR_TOO_MANY_OPEN_FILES) NoteDescriptorShortage();
  return WindowsErrorText(code);
}

inline HANDLE AsHandle(void* h) { return static_cast<HANDLE>(h); }

}  // namespace qrs::platform
