// The program's modules on POSIX systems: found from /proc/self/exe and
// loaded by dlopen.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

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
