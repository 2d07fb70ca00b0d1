// File names: the dialogue's logical names as the system's own, and names
// made absolute.
#pragma once

#include <string>

namespace qrs {

// File names given to everything below are the system's own (native)
// paths. The dialogue names its files from the logical folder c:\images\;
// NativePath gives the file name that the logical path c:\images\F\N.ext
// stands for. On
// Windows it is the logical path itself; on POSIX the current directory
// stands for drive c: and each backslash becomes a slash (images/F/N.ext).
// A path that does not start with c:\ is only given its slashes.
std::string NativePath(const std::string& logical);

// The characters that separate the folders of a path.
#ifdef _WIN32
inline constexpr const char* kPathSeparators = "\\/";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

// `path` made absolute against the current folder (unchanged when it is
// absolute already); `path` itself when the current folder is unknown.
std::string AbsolutePath(const std::string& path);

}  // namespace qrs
