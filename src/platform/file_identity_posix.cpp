// Files told apart by their device and inode, and the folders of the
// system's own file systems, on POSIX systems.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/file_identity.h"

namespace qrs {

bool FileIdOf(const std::string& native, FileId* id) {
  struct stat st;
  if (stat(native.empty() ? "." : native.c_str(), &st) != 0) return false;
  id->volume = static_cast<uint64_t>(st.st_dev);
  id->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

namespace {

// The entry a path names, as its folder's identity and its last name.
bool EntryOf(const std::string& path, FileId* folder, std::string* name) {
  const size_t slash = path.rfind('/');
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
  return FileIdOf(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash), folder);
}

}  // namespace

bool NameHoldsFile(const std::string& name, const std::string& file) {
  struct stat at, target;
  if (lstat(name.c_str(), &at) != 0 || stat(file.c_str(), &target) != 0) return false;
  if (at.st_dev != target.st_dev || at.st_ino != target.st_ino) return false;
  if (at.st_nlink <= 1) return true;
  // Of several names of the file, the one `file` leads to.
  char* resolved = realpath(file.c_str(), nullptr);
  if (resolved == nullptr) return true;  // which cannot be told: taken for the same
  const std::string real = resolved;
  free(resolved);
  FileId name_folder, real_folder;
  std::string name_last, real_last;
  if (!EntryOf(name, &name_folder, &name_last) || !EntryOf(real, &real_folder, &real_last)) return true;
  return name_folder == real_folder && name_last == real_last;
}

bool IsSystemFolder(const std::string& native_folder) {
  const std::string folder = native_folder.empty() ? "." : native_folder;
  struct stat here, root;
  if (stat(folder.c_str(), &here) != 0 || stat("/", &root) != 0) return false;
  std::string real;
  if (char* resolved = realpath(folder.c_str(), nullptr)) {
    real = resolved;
    free(resolved);
  }
  for (const std::string system : {"/dev", "/proc", "/sys"}) {
    struct stat st;
    if (stat(system.c_str(), &st) != 0 || st.st_dev != here.st_dev) continue;
    // On a file system of its own (as it mostly is), all of it; else the
    // folder and what lies beneath it.
    if (st.st_dev != root.st_dev) return true;
    if (real == system || real.starts_with(system + "/")) return true;
  }
  return false;
}

}  // namespace qrs
