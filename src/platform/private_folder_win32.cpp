// The private folder's system calls on Windows: CreateDirectory with a DACL
// for this user alone, and every file reached by the folder's name.
#include "platform/os_interface.h"
#include "platform/win32_calls.h"

#include <sddl.h>

namespace qrs::platform {

namespace {

std::string In(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

}  // namespace

// An existing name gives kTryAgain with *err left alone, so the caller can pick another name; any
// other failure gives kFailed with the system's text. No handle to the folder is kept: *dir is set
// to kNoFile, and the functions below ignore their dir argument and build paths from the folder's
// name.
Attempt MakeFolder(const std::string& native, OsFile* dir, std::string* err) {
  // A DACL of its own, not inherited: the folder's owner (this user) and
  // the system alone may enter it, and so its files.
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, FALSE};
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)", SDDL_REVISION_1,
                                                           &sd, nullptr))
    sa.lpSecurityDescriptor = sd;
  const BOOL made = CreateDirectoryA(native.c_str(), &sa);
  // Read before LocalFree, which may overwrite the thread's last error. The descriptor itself must
  // live until CreateDirectoryA has returned.
  const DWORD code = GetLastError();
  if (sd != nullptr) LocalFree(sd);
  if (!made) {
    if (code == ERROR_ALREADY_EXISTS) return Attempt::kTryAgain;
    *err = WindowsErrorText(code);
    return Attempt::kFailed;
  }
  *dir = kNoFile;
  return Attempt::kDone;
}

bool OpenInFolder(OsFile /*dir*/, const std::string& folder, const std::string& name, int access, OsFile* file,
                  std::string* err) {
  const DWORD rights = access == 0 ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // Access 0 reads and 1 reads and writes, both failing when the file is missing; any other value
  // creates the file or empties the one there.
  const DWORD how = access == 0 ? OPEN_EXISTING : access == 1 ? OPEN_EXISTING : CREATE_ALWAYS;
  // Sharing delete access lets the file be renamed or removed by name while this handle is still
  // open.
  HANDLE h = CreateFileA(In(folder, name).c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, how, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = LastError();
    return false;
  }
  *file = h;
  return true;
}

// Asks by name, without opening the file. A missing file and a directory both give false, with
// *size untouched. The size comes in two halves: high 1 and low 5 make 4294967301.
bool SizeInFolder(OsFile /*dir*/, const std::string& folder, const std::string& name, int64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(In(folder, name).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  *size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool RemoveInFolder(OsFile /*dir*/, const std::string& folder, const std::string& name, std::string* err) {
  // A file already gone counts as removed, so removing twice succeeds.
  if (DeleteFileA(In(folder, name).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
  *err = LastError();
  return false;
}

bool RenameInFolder(OsFile /*dir*/, const std::string& folder, const std::string& from, const std::string& to,
                    std::string* err) {
  if (MoveFileExA(In(folder, from).c_str(), In(folder, to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  *err = LastError();
  return false;
}

bool MoveOutOfFolder(OsFile /*dir*/, const std::string& folder, const std::string& name, const std::string& to,
                     std::string* err) {
  // Write-through makes the call return only once the move is on disk. Copying is not allowed for,
  // so a target on another volume fails.
  if (MoveFileExA(In(folder, name).c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  *err = LastError();
  return false;
}

bool RemoveFolder(OsFile /*dir*/, const std::string& native, std::string* err) {
  // An empty name means there is nothing to remove. RemoveDirectoryA refuses a folder that still
  // holds files, so they must go first.
  if (native.empty() || RemoveDirectoryA(native.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
  *err = LastError();
  return false;
}

void RemoveFolderQuietly(const char* native) { RemoveDirectoryA(native); }

// Takes the file's full path, unlike RemoveInFolder, and drops any failure: it is handed to the
// interrupt's cleanup, which has no caller to report to.
void RemoveInFolderQuietly(OsFile /*dir*/, const char* native) { DeleteFileA(native); }

// True with *got below n means the file ended early; callers must check *got.
bool ReadAt(OsFile file, int64_t offset, void* data, size_t n, size_t* got, std::string* err) {
  char* p = static_cast<char*>(data);
  *got = 0;
  while (*got < n) {
    OVERLAPPED at = {};
    const int64_t where = offset + static_cast<int64_t>(*got);
    // The offset is split into 32-bit halves: 4294967301 gives Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    const size_t left = n - *got;
    // ReadFile counts in a DWORD, so each call asks for at most 1 GiB: 2.5 GiB takes at least
    // three calls.
    const DWORD ask = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
    DWORD read = 0;
    if (!ReadFile(AsHandle(file), p + *got, ask, &read, &at)) {
      // With an explicit offset, a read starting at the end fails with this code instead of
      // returning zero bytes.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      *err = LastError();
      return false;
    }
    if (read == 0) break;
    *got += read;
  }
  return true;
}

// On failure, the pieces written by earlier rounds stay in the file.
bool WriteAt(OsFile file, int64_t offset, const void* data, size_t n, std::string* err) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n) {
    OVERLAPPED at = {};
    const int64_t where = offset + static_cast<int64_t>(done);
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    const size_t left = n - done;
    const DWORD ask = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(AsHandle(file), p + done, ask, &written, &at)) {
      *err = LastError();
      return false;
    }
    // Without this, a success that wrote nothing would repeat forever.
    if (written == 0) {
      *err = "the system wrote nothing";
      return false;
    }
    done += written;
  }
  return true;
}

bool FileSizeOf(OsFile file, int64_t* size, std::string* err) {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(AsHandle(file), &s)) {
    *err = LastError();
    return false;
  }
  *size = s.QuadPart;
  return true;
}

// Sets the end without moving the file pointer; a size beyond the present end lengthens the file.
bool CutAt(OsFile file, int64_t size, std::string* err) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = size;
  if (SetFileInformationByHandle(AsHandle(file), FileEndOfFileInfo, &end, sizeof end)) return true;
  *err = LastError();
  return false;
}

}  // namespace qrs::platform
