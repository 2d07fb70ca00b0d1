// The program's modules on POSIX systems: found from /proc/self/exe and
// loaded by dlopen.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/os_interface.h"
#include "platform/posix_calls.h"
#include "platform/program_module.h"

namespace qrs {

using platform::Errno;

namespace {

// The folder of the program's executable, with its last slash.
bool ProgramFolder(std::string* folder, std::string* err) {
#ifdef __linux__
  std::string exe(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    if (n < 0) {
      *err = "cannot tell where the program is (/proc/self/exe): " + Errno();
      return false;
    }
    if (static_cast<size_t>(n) < exe.size()) {
      exe.resize(static_cast<size_t>(n));
      break;
    }
    exe.resize(exe.size() * 2);
  }
  *folder = exe.substr(0, exe.rfind('/') + 1);
  return true;
#else
  (void)folder;
  *err = "this system does not tell where the program is";
  return false;
#endif
}

// The mode bits of st_mode as chmod writes them (0777).
std::string OctalMode(mode_t mode) {
  std::string text = "0";
  for (int shift = 6; shift >= 0; shift -= 3) text += static_cast<char>('0' + ((mode >> shift) & 7));
  return text;
}

// A module that someone other than root or the user running the program
// could have put there or changed is refused before it is loaded (its
// constructors would run at once): its file and its folder, links
// followed, must each belong to one of them and be writable by no one
// else, as ssh asks of its keys.
bool TrustedModule(const std::string& path, std::string* err) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    *err = Errno();
    return false;
  }
  const std::string file = resolved;
  std::free(resolved);
  const size_t slash = file.rfind('/');
  const std::string folder = slash == 0 || slash == std::string::npos ? "/" : file.substr(0, slash);
  const uid_t user = geteuid();
  for (const auto& [name, what] : {std::pair{file, "the module"}, std::pair{folder, "its folder"}}) {
    struct stat st;
    if (stat(name.c_str(), &st) != 0) {
      *err = name + ": " + Errno();
      return false;
    }
    const std::string named = std::string(what) + (name == path ? "" : " " + name);
    if (st.st_uid != 0 && st.st_uid != user) {
      *err = "refused: " + named + " belongs to user " + std::to_string(st.st_uid) +
             ", neither root nor the user running the program (" + std::to_string(user) + ")";
      return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      *err = "refused: " + named + " may be changed by others than its owner (mode " + OctalMode(st.st_mode) +
             "); make it writable by its owner alone (chmod go-w)";
      return false;
    }
  }
  return true;
}

}  // namespace

void* LoadProgramModule(const std::vector<std::string>& places, const char* symbol, std::string* path,
                        std::string* err) {
  std::string folder;
  *path = places.empty() ? std::string() : places.front();
  if (!ProgramFolder(&folder, err)) return nullptr;
  std::vector<std::string> files;
  for (const std::string& place : places)
    files.push_back(std::filesystem::path(folder + place).lexically_normal().string());
  *path = files.empty() ? folder : files.front();
  auto there = std::find_if(files.begin(), files.end(), [](const std::string& f) {
    struct stat st;
    return stat(f.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
  });
  if (there == files.end()) {
    *err = platform::NoModuleAt(SystemErrorText(ENOENT), files);
    return nullptr;
  }
  *path = *there;
  if (!TrustedModule(*path, err)) return nullptr;
  // Every symbol it needs is bound now, so that a module that does not fit
  // fails here rather than at its first call; its own stay its own.
  void* module = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    *err = why != nullptr ? why : "cannot be loaded";
    // dlerror names the file first, and *path names it already.
    if (err->compare(0, path->size() + 2, *path + ": ") == 0) err->erase(0, path->size() + 2);
    return nullptr;
  }
  void* address = dlsym(module, symbol);
  if (address == nullptr) {
    *err = std::string("it has no function ") + symbol;
    dlclose(module);
  }
  return address;
}

}  // namespace qrs
