// The result files' system calls on Windows: CreateFile, WriteFile,
// FlushFileBuffers, MoveFileEx, DeleteFile; the order around them is
// output_file.cpp's.
#include "platform/os_interface.h"
#include "platform/win32_calls.h"

namespace qrs::platform {

// Wraps the system's file requests so that failure shows in the return value, with the reason put
// in the caller's string where one is passed. An OsFile holds the raw handle: the two opening
// functions set it only on success, writing and flushing borrow it, and CloseFile or CloseQuietly
// ends it, after which it must not be used.
bool IsFolder(const std::string& native) {
  DWORD attributes = GetFileAttributesA(native.c_str());
  // The failure value has every bit set, so the folder bit alone would make a missing name look
  // like a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool NonFolderAt(const std::string& native) {
  DWORD attributes = GetFileAttributesA(native.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Attempt CreateNewFile(const std::string& native, OsFile* file, std::string* err) {
  // Shared for deletion, so that an interrupt can remove it while it is open.
  HANDLE h = CreateFileA(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // A name already taken leaves *err untouched, as the caller can try another.
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return Attempt::kTryAgain;
    *err = WindowsErrorText(code);
    return Attempt::kFailed;
  }
  *file = h;
  return Attempt::kDone;
}

bool OpenForWriting(const std::string& native, OsFile* file, std::string* err) {
  HANDLE h = CreateFileA(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = LastError();
    return false;
  }
  *file = h;
  return true;
}

bool WriteAllTo(OsFile file, const void* data, size_t n, std::string* err) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    // WriteFile takes a 32-bit count, so a piece is at most 1 GiB: 2.5 GiB goes as 1, 1 and 0.5.
    DWORD want = static_cast<DWORD>(n > (1u << 30) ? (1u << 30) : n);
    DWORD written = 0;
    if (!WriteFile(AsHandle(file), p, want, &written, nullptr)) {
      *err = LastError();
      return false;
    }
    // Success with no bytes written would otherwise repeat this loop for ever.
    if (written == 0) {
      *err = "the system wrote nothing";
      return false;
    }
    p += written;
    n -= written;
  }
  return true;
}

// The writes take the file's room as they go.
void ReserveBytes(OsFile /*file*/, int64_t /*bytes*/) {}

bool SyncFileData(OsFile file, std::string* err) { return FlushFile(file, err); }

bool FlushFile(OsFile file, std::string* err) {
  if (!FlushFileBuffers(AsHandle(file))) {
    *err = LastError();
    return false;
  }
  return true;
}

bool CloseFile(OsFile file, std::string* err) {
  if (!CloseHandle(AsHandle(file))) {
    *err = LastError();
    return false;
  }
  return true;
}

void CloseQuietly(OsFile file) { CloseHandle(AsHandle(file)); }

bool RenameOnto(const std::string& from, const std::string& to, std::string* err) {
  // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails rather than becoming a copy.
  if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *err = LastError();
    return false;
  }
  return true;
}

bool RemoveFileAt(const std::string& native, Gone gone, std::string* why) {
  if (DeleteFileA(native.c_str()) != 0) return true;
  DWORD code = GetLastError();
  // A read-only file goes as on POSIX, where its folder decides: its
  // attribute cleared first (an earlier result kept aside, say).
  const DWORD attributes = GetFileAttributesA(native.c_str());
  if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      SetFileAttributesA(native.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != 0) {
    if (DeleteFileA(native.c_str()) != 0) return true;
    code = GetLastError();
  }
  if (code == ERROR_FILE_NOT_FOUND || (gone == Gone::kFileOrFolder && code == ERROR_PATH_NOT_FOUND)) return true;
  *why = WindowsErrorText(code);
  return false;
}

// MoveFileEx with MOVEFILE_WRITE_THROUGH has put the entries on the disk.
bool SyncFolder(const std::string& /*folder*/, std::string* /*err*/) { return true; }

Attempt MakeFolderAt(const std::string& native, std::string* err) {
  if (CreateDirectoryA(native.c_str(), nullptr)) return Attempt::kDone;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return Attempt::kTryAgain;
  *err = LastError();
  return Attempt::kFailed;
}

}  // namespace qrs::platform
