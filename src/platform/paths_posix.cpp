// File names on POSIX systems: drive c: is the current folder.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace qrs {

// Works on the text of names without checking that they exist; only the current folder is asked of
// the system.
std::string NativePath(const std::string& logical) {
  bool drive_c = logical.size() >= 3 && (logical[0] == 'c' || logical[0] == 'C') && logical[1] == ':' &&
                 logical[2] == '\\';
  std::string path(logical.begin() + (drive_c ? 3 : 0), logical.end());
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string buf(4096, '\0');
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE means the buffer is too small: it doubles from 4096 bytes, with 2 MiB the last size
    // tried.
    if (errno != ERANGE || buf.size() > (1u << 20)) return path;
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  // In the root folder, "a" becomes "/a", not "//a".
  return buf + (buf.size() > 0 && buf.back() == '/' ? "" : "/") + path;
}

}  // namespace qrs
