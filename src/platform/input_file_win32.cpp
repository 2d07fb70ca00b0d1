// The point files on Windows: opened by CreateFile and read by ReadFile at
// offsets, never mapped.
#include <string>

#include "platform/input_file.h"
#include "platform/os_interface.h"
#include "platform/win32_calls.h"

namespace qrs {

using platform::AsHandle;
using platform::HasNul;
using platform::LastError;
using platform::WindowsErrorText;

InputFile::~InputFile() { Close(); }

// Leaves handle_ null, so Open and the destructor can both call it without closing a handle twice.
void InputFile::Close() {
  if (handle_ != nullptr) CloseHandle(AsHandle(handle_));
  handle_ = nullptr;
}

// Files are read with ReadFile here, never mapped.
const char* InputFile::Mapped(int64_t* size) const {
  *size = 0;
  return nullptr;
}
void InputFile::LetGo(int64_t, size_t) const {}
// Only a mapping shows zeros past a cut end; ReadAt returns a smaller count instead.
bool InputFile::CutShort() const { return false; }
void SetFileMapping(bool) {}

bool InputFile::Open(const std::string& path, std::string* err) {
  if (HasNul(path, err)) return false;
  // From here on a failed Open leaves the object with no file; a name refused above leaves the
  // earlier file open.
  Close();
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that it is told apart.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = LastError();
    return false;
  }
  const char* refused = nullptr;
  DWORD type = GetFileType(h);
  if (type == FILE_TYPE_PIPE) {
    refused = "a FIFO";
  } else if (type != FILE_TYPE_DISK) {
    refused = "a device";
  } else {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
      *err = LastError();
      // Closed after LastError has read the error code, which a further system call could
      // overwrite.
      CloseHandle(h);
      return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) refused = "a folder";
  }
  if (refused != nullptr) {
    *err = std::string("not a regular file: ") + refused;
    CloseHandle(h);
    return false;
  }
  // Stored only once every check has passed, so each failure above closes h itself.
  handle_ = h;
  return true;
}

bool InputFile::ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const {
  *got = 0;
  while (*got < n) {
    // The offset goes with each call instead of relying on the handle's file pointer, so threads
    // sharing the handle do not disturb each other's position.
    OVERLAPPED at{};
    uint64_t pos = static_cast<uint64_t>(offset) + *got;
    // The offset is split into 32-bit halves: 0x140000000 (5 GiB) gives Offset 0x40000000 and
    // OffsetHigh 1.
    at.Offset = static_cast<DWORD>(pos & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    // ReadFile takes a 32-bit count, so a larger request is read in pieces of at most 1 GiB.
    DWORD want = static_cast<DWORD>(n - *got > (1u << 30) ? (1u << 30) : n - *got);
    DWORD read = 0;
    if (!ReadFile(AsHandle(handle_), buf + *got, want, &read, &at)) {
      DWORD code = GetLastError();
      // With an OVERLAPPED offset, a read starting at or past the end fails with this code; that
      // is a short read, and *got keeps what earlier rounds read.
      if (code == ERROR_HANDLE_EOF) return true;
      *err = WindowsErrorText(code);
      return false;
    }
    if (read == 0) return true;
    *got += read;
  }
  return true;
}

namespace {

// FILETIME counts 100 ns from 1601-01-01; the Unix epoch is 11644473600 s later.
int64_t UnixNanoseconds(FILETIME t) {
  int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  // One second after the Unix epoch, ticks is 116444736010000000; the difference of 10000000 times
  // 100 gives 1000000000 ns.
  return (ticks - 116444736000000000LL) * 100;
}

}  // namespace

// Asks the open handle, so the stamp is of the file being read even if its path now names another.
bool InputFile::Stamp(FileStamp* stamp, std::string* err) const {
  LARGE_INTEGER size;
  FILETIME written;
  if (!GetFileSizeEx(AsHandle(handle_), &size) || !GetFileTime(AsHandle(handle_), nullptr, nullptr, &written)) {
    *err = LastError();
    return false;
  }
  stamp->size = static_cast<int64_t>(size.QuadPart);
  stamp->mtime_ns = UnixNanoseconds(written);
  return true;
}

bool StampOf(const std::string& path, FileStamp* stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // The NUL test comes first because c_str() would otherwise end the name early and stamp a
  // different file.
  if (path.find('\0') != std::string::npos || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
    return false;
  stamp->size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  stamp->mtime_ns = UnixNanoseconds(data.ftLastWriteTime);
  return true;
}

}  // namespace qrs
