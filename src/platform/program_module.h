// The program's own modules (GDAL's), loaded from beside the program.
#pragma once

#include <string>
#include <vector>

namespace qrs {

// A module of the program (a shared library: .so, .dll) loaded, and the
// address of its function `symbol`. `places` are where it may be, in order,
// each a path from the folder of the program's own executable as the system
// knows it (/proc/self/exe, GetModuleFileNameW), never from the
// environment, the current folder or a library search path: the first that
// exists is loaded, once, and stays loaded; the libraries it needs are
// found as the system finds the program's. On POSIX systems a module whose
// file or folder (links followed) belongs to another user than root or
// the one running the program, or may be written by its group or others,
// is refused before it is loaded. *path is that file or, when
// none exists, the first place. nullptr on failure, with *err the system's
// reason (and the other places, when none exists).
void* LoadProgramModule(const std::vector<std::string>& places, const char* symbol, std::string* path,
                        std::string* err);

}  // namespace qrs
