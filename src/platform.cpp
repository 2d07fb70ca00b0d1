/*
 * Gives the rest of the program one interface to Windows and POSIX systems for paths, positioned
 * reads, output files, the console and available memory. File calls that can fail return false
 * with the reason in *err. An input file is opened before it is read; an output file goes through
 * Create, Write and Close, and Discard removes it at any point after Create.
 */
#include "platform.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <conio.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace qrs {

void InitProcess() {
#ifndef _WIN32
  // By default SIGXFSZ ends the process when a file passes the size limit; ignored, the write
  // fails instead and Write reports it.
  signal(SIGXFSZ, SIG_IGN);
#endif
}

namespace {

// A name with a NUL byte would be cut short by the system.
bool HasNul(const std::string& logical, std::string* err) {
  if (logical.find('\0') == std::string::npos) return false;
  *err = "the name contains a NUL byte";
  return true;
}

}  // namespace

std::string NativePath(const std::string& logical) {
#ifdef _WIN32
  return logical;
#else
  std::string path = logical;
  // c:\images\F\O becomes images/F/O, relative to the current directory. Another drive letter
  // stays: d:\a becomes d:/a.
  if (path.size() >= 3 && (path[0] == 'c' || path[0] == 'C') && path[1] == ':' && path[2] == '\\')
    path.erase(0, 3);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
#endif
}

std::string SystemErrorText(int error_number) {
  // Stdio can fail without setting errno, and strerror(0) would read as a success. Callers clear
  // errno beforehand so that a stale code is not reported.
  if (error_number == 0) return "unknown error";
  return std::strerror(error_number);
}

#ifdef _WIN32

namespace {

std::string WindowsErrorText(DWORD code) {
  char text[512];
  // System messages may hold inserts such as %1, and no arguments are passed for them, so they
  // must be left unexpanded.
  DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
  while (len > 0 && (text[len - 1] == '\r' || text[len - 1] == '\n' || text[len - 1] == '.')) --len;
  return len > 0 ? std::string(text, len) : "error " + std::to_string(code);
}

}  // namespace

InputFile::~InputFile() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

bool InputFile::Open(const std::string& logical, std::string* err) {
  if (HasNul(logical, err)) return false;
  HANDLE h = CreateFileA(NativePath(logical).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = WindowsErrorText(GetLastError());
    return false;
  }
  // Stored only on success: a failed open yields INVALID_HANDLE_VALUE, which is not null, and the
  // destructor would try to close it.
  handle_ = h;
  return true;
}

// Loops until n bytes are in. Reaching the end of the file is a success with *got below n, so the
// caller must compare the two.
bool InputFile::ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const {
  *got = 0;
  while (*got < n) {
    OVERLAPPED at{};
    uint64_t pos = static_cast<uint64_t>(offset) + *got;
    // The 64-bit position travels in two halves: 5 GiB is OffsetHigh 1 and Offset 0x40000000.
    at.Offset = static_cast<DWORD>(pos & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    // ReadFile takes a 32-bit count, so a request goes in pieces of at most 1 GiB.
    DWORD want = static_cast<DWORD>(n - *got > (1u << 30) ? (1u << 30) : n - *got);
    DWORD read = 0;
    if (!ReadFile(handle_, buf + *got, want, &read, &at)) {
      DWORD code = GetLastError();
      // With an explicit offset, a read starting at the end fails with this code instead of
      // returning zero bytes.
      if (code == ERROR_HANDLE_EOF) return true;
      *err = WindowsErrorText(code);
      return false;
    }
    if (read == 0) return true;
    *got += read;
  }
  return true;
}

#else

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::Open(const std::string& logical, std::string* err) {
  if (HasNul(logical, err)) return false;
  fd_ = open(NativePath(logical).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    *err = SystemErrorText(errno);
    return false;
  }
  return true;
}

// Same contract as the Windows version: a short *got with true means the file ended.
bool InputFile::ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const {
  *got = 0;
  while (*got < n) {
    ssize_t r = pread(fd_, buf + *got, n - *got, static_cast<off_t>(offset + static_cast<int64_t>(*got)));
    if (r < 0) {
      // A signal came before any byte was read; *got is unchanged, so the same read is repeated.
      if (errno == EINTR) continue;
      *err = SystemErrorText(errno);
      return false;
    }
    if (r == 0) return true;
    *got += static_cast<size_t>(r);
  }
  return true;
}

#endif

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool OutputFile::Create(const std::string& logical, std::string* err) {
  logical_ = logical;
  if (HasNul(logical, err)) return false;
  errno = 0;
  file_ = std::fopen(NativePath(logical).c_str(), "wb");
  if (file_ == nullptr) {
    *err = SystemErrorText(errno);
    return false;
  }
  // Discard removes the file only when this is set, so a name that could not be opened is left
  // alone.
  created_ = true;
  return true;
}

bool OutputFile::Write(const void* data, size_t n, std::string* err) {
  errno = 0;
  if (std::fwrite(data, 1, n, file_) != n) {
    *err = SystemErrorText(errno);
    return false;
  }
  return true;
}

bool OutputFile::Close(std::string* err) {
  errno = 0;
  // Buffered bytes may meet a full disk only here, and ferror recalls an earlier failed write.
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  int flush_errno = errno;
  errno = 0;
  // fclose stands before && so that the file is closed even after a failed flush; the flush's
  // errno, saved above, is preferred as the first cause.
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  if (!ok) *err = SystemErrorText(flush_errno != 0 ? flush_errno : errno);
  return ok;
}

// Also removes a file already closed by Close, since created_ stays set. The file is closed first
// because Windows may refuse to remove an open one; a second call does nothing.
void OutputFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (created_) {
    std::remove(NativePath(logical_).c_str());
    created_ = false;
  }
}

bool StdinIsConsole() {
#ifdef _WIN32
  // A console handle, not merely a character device such as NUL.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

void WaitForKeyPress() {
  if (!StdinIsConsole()) return;
#ifdef _WIN32
  int c = _getch();
  if (c == 0 || c == 0xE0) _getch();  // a function or arrow key sends two codes
#else
  int fd = open("/dev/tty", O_RDONLY | O_NOCTTY);
  if (fd < 0) return;
  termios saved{};
  if (tcgetattr(fd, &saved) == 0) {
    termios raw = saved;
    // Without ICANON the read returns on one byte, with no Enter needed; without ECHO the key is
    // not shown.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) == 0) {
      char byte = 0;
      ssize_t got = read(fd, &byte, 1);
      (void)got;
      // The settings belong to the terminal and would outlast the process.
      tcsetattr(fd, TCSANOW, &saved);
    }
  }
  close(fd);
#endif
}

// Returns 0 when the amount cannot be found out, so 0 does not prove that memory is exhausted.
uint64_t AvailableMemoryBytes() {
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  // What can still be committed, bounded by the process's address space.
  uint64_t avail = status.ullAvailPageFile;
  if (status.ullAvailVirtual < avail) avail = status.ullAvailVirtual;
  return avail;
#else
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) {
    // Without /proc/meminfo, free physical pages stand in; MemAvailable also counts memory the
    // kernel can reclaim.
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : 0;
  }
  char line[256];
  uint64_t kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long long v = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
      kib = v;
      break;
    }
  }
  std::fclose(f);
  return kib * 1024;
#endif
}

}  // namespace qrs
