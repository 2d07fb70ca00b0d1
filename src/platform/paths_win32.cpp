// File names on Windows: the logical names are the system's own.
#include "platform/paths.h"
#include "platform/win32_calls.h"

namespace qrs {

std::string NativePath(const std::string& logical) { return logical; }

std::string AbsolutePath(const std::string& path) {
  DWORD n = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::string full(n, '\0');
  DWORD got = GetFullPathNameA(path.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return path;
  full.resize(got);
  return full;
}

}  // namespace qrs
