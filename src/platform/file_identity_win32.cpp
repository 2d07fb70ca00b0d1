// Files told apart by their volume and file index, and the system's device
// names, on Windows.
#include <string>

#include "platform/file_identity.h"
#include "platform/win32_calls.h"

namespace qrs {

bool FileIdOf(const std::string& native, FileId* id) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too.
  HANDLE h = CreateFileA(native.empty() ? "." : native.c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool told = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!told) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

namespace {

// The file at `native` opened to be told: a link standing there itself
// when `itself`, else what it leads to.
HANDLE OpenToTell(const std::string& native, bool itself) {
  return CreateFileA(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                     nullptr);
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

bool NameHoldsFile(const std::string& name, const std::string& file) {
  HANDLE at = OpenToTell(name, true);
  if (at == INVALID_HANDLE_VALUE) return false;
  HANDLE target = OpenToTell(file, false);
  if (target == INVALID_HANDLE_VALUE) {
    CloseHandle(at);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION a, t;
  bool holds = GetFileInformationByHandle(at, &a) && GetFileInformationByHandle(target, &t) &&
               a.dwVolumeSerialNumber == t.dwVolumeSerialNumber && a.nFileIndexHigh == t.nFileIndexHigh &&
               a.nFileIndexLow == t.nFileIndexLow;
  if (holds && a.nNumberOfLinks > 1) {
    // Of several names of the file, the one `file` leads to.
    char final_path[32768], full[32768];
    DWORD n = GetFinalPathNameByHandleA(target, final_path, sizeof final_path, FILE_NAME_NORMALIZED);
    DWORD m = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
    if (n > 0 && n < sizeof final_path && m > 0 && m < sizeof full) {
      std::string real(final_path, n);
      if (real.starts_with("\\\\?\\")) real.erase(0, 4);
      holds = Upper(real) == Upper(std::string(full, m));
    }
  }
  CloseHandle(at);
  CloseHandle(target);
  return holds;
}

bool IsSystemFolder(const std::string& native_folder) {
  std::string f = native_folder;
  for (char& c : f)
    if (c == '/') c = '\\';
  if (f.starts_with("\\\\.\\")) return true;
  return Upper(f).starts_with("\\\\?\\GLOBALROOT");
}

}  // namespace qrs
