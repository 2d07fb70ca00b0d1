// The program's modules on Windows: found from GetModuleFileNameW and
// loaded by LoadLibraryExW, never from the current folder.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/os_interface.h"
#include "platform/program_module.h"
#include "platform/win32_calls.h"

namespace qrs {

using platform::LastError;
using platform::WindowsErrorText;

namespace {

// A path of the system's (UTF-16) in the code page the program's names use,
// and back.
std::string Narrow(const std::wstring& wide) {
  int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

std::wstring Widen(const std::string& narrow) {
  int n = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), static_cast<int>(narrow.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), static_cast<int>(narrow.size()), wide.data(), n);
  return wide;
}

// The folder of the program's executable, with its last backslash.
bool ProgramFolder(std::wstring* folder, std::string* err) {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) {
      *err = "cannot tell where the program is: " + LastError();
      return false;
    }
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  *folder = exe.substr(0, exe.find_last_of(L"\\/") + 1);
  return true;
}

}  // namespace

void* LoadProgramModule(const std::vector<std::string>& places, const char* symbol, std::string* path,
                        std::string* err) {
  std::wstring folder;
  *path = places.empty() ? std::string() : places.front();
  if (!ProgramFolder(&folder, err)) return nullptr;
  std::vector<std::wstring> files;
  for (const std::string& place : places)
    files.push_back(std::filesystem::path(folder + Widen(place)).lexically_normal().make_preferred().wstring());
  *path = Narrow(files.empty() ? folder : files.front());
  auto there = std::find_if(files.begin(), files.end(), [](const std::wstring& f) {
    if (GetFileAttributesW(f.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    DWORD e = GetLastError();
    return e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
  });
  if (there == files.end()) {
    std::vector<std::string> names;
    for (const std::wstring& f : files) names.push_back(Narrow(f));
    *err = platform::NoModuleAt(WindowsErrorText(ERROR_FILE_NOT_FOUND), names);
    return nullptr;
  }
  *path = Narrow(*there);
  // The libraries the module needs are looked for in its own folder first,
  // then where the system keeps its own; never in the current folder.
  HMODULE module = LoadLibraryExW(there->c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr) {
    *err = LastError();
    return nullptr;
  }
  FARPROC function = GetProcAddress(module, symbol);
  if (function == nullptr) {
    *err = std::string("it has no function ") + symbol;
    FreeLibrary(module);
    return nullptr;
  }
  void* address = nullptr;
  static_assert(sizeof address == sizeof function);
  std::memcpy(&address, &function, sizeof address);
  return address;
}

}  // namespace qrs
