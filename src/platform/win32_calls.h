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

namespace qrs::platform {

// The system's text for a Windows error code, and for GetLastError() now.
std::string WindowsErrorText(DWORD code);
inline std::string LastError() { return WindowsErrorText(GetLastError()); }

inline HANDLE AsHandle(void* h) { return static_cast<HANDLE>(h); }

}  // namespace qrs::platform
