// The platform layer on Windows.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <conio.h>
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace qrs {

using platform::HasNul;
using platform::InjectedFault;

namespace {

// Yields system text that fits inside a longer sentence, so the trailing full stop and line break
// that system messages carry are trimmed. FORMAT_MESSAGE_IGNORE_INSERTS is needed because no
// arguments are passed for placeholders such as %1. When there is no text for the code, or it does
// not fit in the buffer, the number itself is reported: "error 1234".
std::string WindowsErrorText(DWORD code) {
  char text[512];
  DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
  while (len > 0 && (text[len - 1] == '\r' || text[len - 1] == '\n' || text[len - 1] == '.')) --len;
  return len > 0 ? std::string(text, len) : "error " + std::to_string(code);
}

// Must run straight after the failing call, since a later system call may overwrite the thread's
// error code. Where cleanup comes in between, the callers save the code first and use
// WindowsErrorText.
std::string LastError() { return WindowsErrorText(GetLastError()); }

HANDLE AsHandle(void* h) { return static_cast<HANDLE>(h); }

void DeleteQuietly(const char* native) { DeleteFileA(native); }

void PauseBriefly() { Sleep(1); }

// Writes to the raw handle and not through the C streams, whose locks another thread may hold when
// a console event arrives. WriteFile may take only part of the text, hence the loop; a write of
// zero bytes ends it, or it could spin forever.
void WriteToStderr(const char* text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // A null handle means the process has no standard error at all, as in a program without a
  // console.
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD n = static_cast<DWORD>(std::strlen(text));
  while (n > 0) {
    DWORD written = 0;
    if (!WriteFile(err, text, n, &written, nullptr) || written == 0) return;
    text += written;
    n -= written;
  }
}

// Runs on a thread of its own that the system starts for the event; the
// rest of the program goes on meanwhile, so the table's pending slots are
// waited for.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const char* name;
  UINT status;
  switch (event) {
    case CTRL_C_EVENT: name = "CTRL_C_EVENT", status = 130; break;
    case CTRL_BREAK_EVENT: name = "CTRL_BREAK_EVENT", status = 130; break;
    case CTRL_CLOSE_EVENT: name = "CTRL_CLOSE_EVENT", status = 129; break;
    case CTRL_LOGOFF_EVENT: name = "CTRL_LOGOFF_EVENT", status = 129; break;
    case CTRL_SHUTDOWN_EVENT: name = "CTRL_SHUTDOWN_EVENT", status = 129; break;
    // FALSE hands an event not listed here on to the next handler in the process's chain.
    default: return FALSE;
  }
  // Comes before the messages and the termination: TerminateProcess runs no destructors, so
  // nothing later would remove the temporary, scratch and lock files held in the table.
  platform::RemoveRegisteredFiles(DeleteQuietly, PauseBriefly);
  WriteToStderr("\nrastersmith: interrupted by ");
  WriteToStderr(name);
  WriteToStderr("; the files of this run were removed\n");
  // Ends at once, as _exit does: nothing of the program runs after this.
  TerminateProcess(GetCurrentProcess(), status);
  return TRUE;
}

}  // namespace

// Needs to run before any output file is created, otherwise an interrupt ends the process without
// the cleanup. The fault point read here is what the InjectedFault calls below are tested against;
// getenv gives null when the variable is unset.
void InitProcess() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  platform::ArmFaultPoint(platform::ParseFaultPoint(std::getenv("RASTERSMITH_FAIL_IO")));
}

std::string NativePath(const std::string& logical) { return logical; }

// Takes errno values, not the codes of GetLastError; those go through WindowsErrorText.
std::string SystemErrorText(int error_number) {
  if (error_number == 0) return "unknown error";
  return std::strerror(error_number);
}

// Starts from the processors the process may run on, counted as bits of its affinity mask (0x0F
// gives 4), and then lowers that to the job's CPU cap if there is one. The result is at least 1,
// so callers can divide by it or start that many threads.
int UsableCores() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  int cores = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask))
    cores = std::popcount(static_cast<uint64_t>(process_mask));
  // A failed call or an empty mask leaves the count at 0; the machine's processor count then
  // stands in.
  if (cores < 1) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    cores = static_cast<int>(info.dwNumberOfProcessors);
  }
  // A job object's hard cap on CPU time, in hundredths of a percent of the
  // whole machine.
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  // A null job handle asks about the job this process runs in; outside a job the query fails and
  // no cap applies. Both flags are required, because without the hard cap the rate is not a fixed
  // ceiling.
  if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr) &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) != 0 &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) != 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // The rate covers the whole machine, so it is multiplied by the processor count: a rate of
    // 5000 (50 %) on 8 processors gives 40000 against 10000, which is 4 cores. The product is
    // formed in 64 bits.
    int capped = platform::QuotaCores(static_cast<int64_t>(rate.CpuRate) * info.dwNumberOfProcessors, 10000);
    if (capped > 0 && capped < cores) cores = capped;
  }
  return cores < 1 ? 1 : cores;
}

InputFile::~InputFile() { Close(); }

// Can be called repeatedly: a null handle_ means closed. Open never stores INVALID_HANDLE_VALUE,
// so null is the one value to test for.
void InputFile::Close() {
  if (handle_ != nullptr) CloseHandle(AsHandle(handle_));
  handle_ = nullptr;
}

// Files are read with ReadFile here, never mapped.
const char* InputFile::Mapped(int64_t* size) const {
  *size = 0;
  return nullptr;
}
// With nothing ever mapped there is no range to release, no mapping that could be cut short and no
// setting to switch, so these three have no effect here.
void InputFile::LetGo(int64_t, size_t) const {}
bool InputFile::CutShort() const { return false; }
void SetFileMapping(bool) {}

// A path with a NUL is refused before Close, so in that case a file opened earlier stays open;
// after any other failure the object holds no file. On success handle_ owns the handle.
bool InputFile::Open(const std::string& path, std::string* err) {
  if (HasNul(path, err)) return false;
  Close();
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that it is told apart.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = LastError();
    return false;
  }
  const char* refused = nullptr;
  // The kind is asked of the open handle and not of the path, so the answer is about the very
  // object that will be read. A folder also counts as FILE_TYPE_DISK, hence the further look at
  // its attributes.
  DWORD type = GetFileType(h);
  if (type == FILE_TYPE_PIPE) {
    refused = "a FIFO";
  } else if (type != FILE_TYPE_DISK) {
    refused = "a device";
  } else {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
      *err = LastError();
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
  handle_ = h;
  return true;
}

// Reads up to n bytes at an absolute offset. Reaching the end of the file is not an error: the
// result is true with *got below n, so callers must compare the two. After a failure *got still
// tells how many bytes arrived.
bool InputFile::ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const {
  *got = 0;
  while (*got < n) {
    OVERLAPPED at{};
    // The position is passed in two 32-bit halves and worked out anew for each round. Offset
    // 5000000000 becomes OffsetHigh 1 and Offset 705032704.
    uint64_t pos = static_cast<uint64_t>(offset) + *got;
    at.Offset = static_cast<DWORD>(pos & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(pos >> 32);
    // ReadFile takes a 32-bit count, so larger requests are split: 2.5 GiB is read as 1 GiB, 1 GiB
    // and 0.5 GiB.
    DWORD want = static_cast<DWORD>(n - *got > (1u << 30) ? (1u << 30) : n - *got);
    DWORD read = 0;
    if (!ReadFile(AsHandle(handle_), buf + *got, want, &read, &at)) {
      DWORD code = GetLastError();
      // A read that is given an OVERLAPPED position reports the end of the file as this error, not
      // as a success with zero bytes.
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
  // The constant is those seconds in 100 ns ticks. A time of 116444736010000000 leaves 10000000
  // ticks, which times 100 is 1000000000 ns, one second after the epoch. Times before 1970 come
  // out negative.
  return (ticks - 116444736000000000LL) * 100;
}

}  // namespace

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

// Gives the same two values as InputFile::Stamp, in the same units, but from the path without
// opening the file. A NUL is refused because c_str() would end there and a different file would be
// stamped.
bool StampOf(const std::string& path, FileStamp* stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.find('\0') != std::string::npos || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
    return false;
  stamp->size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  stamp->mtime_ns = UnixNanoseconds(data.ftLastWriteTime);
  return true;
}

// Without a successful Publish, this removes the temporary file; after one, slot_ is -1 and
// Discard has nothing to do.
OutputFile::~OutputFile() {
  std::string ignored;
  Discard(&ignored);
}

// Opens a new file under a temporary name; the final name is untouched until Publish. The usual
// order is Create, Write, Finish, Publish, with SyncData or HandOver before Finish where needed.
// An object still holding a handle or a slot is refused, as its temporary file would be lost track
// of.
bool OutputFile::Create(const std::string& final_path, std::string* err) {
  if (handle_ != nullptr || slot_ >= 0) {
    *err = "the file is already open";
    return false;
  }
  final_ = final_path;
  temp_.clear();
  published_ = false;
  handed_over_ = false;
  if (HasNul(final_path, err) || InjectedFault("create", err)) return false;
  // A folder at the final name could never be replaced by the file.
  DWORD attributes = GetFileAttributesA(final_path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it is ruled out
  // first; otherwise a name that does not exist yet would pass for a folder.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *err = "a folder stands at that name";
    return false;
  }
  constexpr int kAttempts = 8;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string native = platform::TempNameFor(final_path, platform::RandomHex(12));
    const std::string& temp = native;
    // Claimed before the file exists and armed once it does, so there is no moment when the file
    // exists unknown to the cleanup table.
    int slot = platform::ClaimCleanupSlot(native, err);
    if (slot < 0) return false;
    // Shared for deletion, so that an interrupt can remove it while it is open.
    HANDLE h = CreateFileA(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD code = GetLastError();
      platform::FreeCleanupSlot(slot);
      // CREATE_NEW refuses an existing name, so a collision leads to another random name. The slot
      // has been freed by then, as the file at that name belongs to someone else and must not be
      // deleted.
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      *err = WindowsErrorText(code);
      return false;
    }
    platform::ArmCleanupSlot(slot);
    handle_ = h;
    slot_ = slot;
    temp_ = temp;
    return true;
  }
  *err = "no free temporary name after " + std::to_string(kAttempts) + " attempts";
  return false;
}

// Appends at the handle's current position, in pieces of at most 1 GiB because WriteFile takes a
// 32-bit count. A failure may leave part of the data in the file. With n of 0 nothing is written
// and the result is true.
bool OutputFile::Write(const void* data, size_t n, std::string* err) {
  if (InjectedFault("write", err)) return false;
  if (handle_ == nullptr) {
    *err = "the file is not open";
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    DWORD want = static_cast<DWORD>(n > (1u << 30) ? (1u << 30) : n);
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), p, want, &written, nullptr)) {
      *err = LastError();
      return false;
    }
    if (written == 0) {
      *err = "the system wrote nothing";
      return false;
    }
    p += written;
    n -= written;
  }
  return true;
}

void OutputFile::Reserve(int64_t bytes) { (void)bytes; }

bool OutputFile::SyncData(std::string* err) {
  if (InjectedFault("sync", err)) return false;
  if (handle_ == nullptr) {
    *err = "the file is not open";
    return false;
  }
  if (!FlushFileBuffers(AsHandle(handle_))) {
    *err = LastError();
    return false;
  }
  return true;
}

// Closes this object's handle so that another writer can fill the file by name. The cleanup slot
// is kept, so the file is still removed on Discard or an interrupt, and Finish opens it again.
bool OutputFile::HandOver(std::string* err) {
  if (handle_ == nullptr) {
    *err = "the file is not open";
    return false;
  }
  HANDLE h = AsHandle(handle_);
  handle_ = nullptr;
  handed_over_ = true;
  if (!CloseHandle(h)) {
    *err = LastError();
    return false;
  }
  return true;
}

bool OutputFile::Finish(std::string* err) {
  // After HandOver the file is opened again so that the other writer's data can be flushed as
  // well. Writing is not shared, so this fails while that writer still has the file open for
  // writing.
  if (handle_ == nullptr && handed_over_ && slot_ >= 0) {
    // What the other writer left at the temporary name.
    HANDLE reopened = CreateFileA(temp_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reopened == INVALID_HANDLE_VALUE) {
      *err = LastError();
      return false;
    }
    handle_ = reopened;
    handed_over_ = false;
  }
  if (handle_ == nullptr) {
    *err = "the file is not open";
    return false;
  }
  HANDLE h = AsHandle(handle_);
  // Cleared before anything can fail: from here on the local h owns the handle and every path
  // closes it exactly once. A later Discard then only has the file to delete.
  handle_ = nullptr;
  if (InjectedFault("flush", err)) {
    CloseHandle(h);
    return false;
  }
  // Flushed before the rename, so that the final name does not come to stand for data that has not
  // reached the disk.
  if (!FlushFileBuffers(h)) {
    *err = LastError();
    CloseHandle(h);
    return false;
  }
  if (InjectedFault("close", err)) {
    CloseHandle(h);
    return false;
  }
  if (!CloseHandle(h)) {
    *err = LastError();
    return false;
  }
  return true;
}

bool OutputFile::Publish(std::string* err) {
  if (handle_ != nullptr || slot_ < 0 || published_) {
    *err = published_ ? "the file is already in place" : "the file is not finished";
    return false;
  }
  if (InjectedFault("rename", err)) return false;
  // Holding the slot keeps the interrupt handler off the file during the move. If it cannot be
  // held, the handler already has the file, and publishing must stop.
  if (!platform::HoldCleanupSlot(slot_)) {
    *err = "interrupted";
    return false;
  }
  // Replaces an existing file at the final name. Copying is not allowed by the flags, so both
  // names must lie on the same volume or the move fails.
  if (!MoveFileExA(temp_.c_str(), final_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *err = LastError();
    // The temporary file is still there, so it goes back under the handler's care; slot_ is kept,
    // and Publish can be tried again or Discard called.
    platform::ArmCleanupSlot(slot_);
    return false;
  }
  platform::FreeCleanupSlot(slot_);
  slot_ = -1;
  published_ = true;
  return true;
}

// The handle is closed first, then the file is deleted. slot_ is given up before the deletion, so
// a second call does nothing and returns true, even if the first could not delete. A file that is
// already gone counts as removed.
bool OutputFile::Discard(std::string* err) {
  if (handle_ != nullptr) {
    CloseHandle(AsHandle(handle_));
    handle_ = nullptr;
  }
  if (slot_ < 0) return true;
  int slot = slot_;
  slot_ = -1;
  if (!platform::HoldCleanupSlot(slot)) return true;  // the interrupt handler removes it
  bool ok = DeleteFileA(temp_.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
  if (!ok) *err = "cannot remove " + temp_ + ": " + LastError();
  platform::FreeCleanupSlot(slot);
  return ok;
}

ScratchGuard::~ScratchGuard() {
  std::string ignored;
  Remove(&ignored);
}

// Registers a file that something else creates, so that it is removed by Remove, the destructor or
// an interrupt. It need not exist yet, since Remove accepts a missing one. One guard holds one
// file at a time.
bool ScratchGuard::Guard(const std::string& native, std::string* err) {
  if (slot_ >= 0) {
    *err = "a scratch file is already guarded";
    return false;
  }
  if (HasNul(native, err)) return false;
  int slot = platform::ClaimCleanupSlot(native, err);
  if (slot < 0) return false;
  platform::ArmCleanupSlot(slot);
  slot_ = slot;
  path_ = native;
  return true;
}

bool ScratchGuard::Remove(std::string* err) {
  if (slot_ < 0) return true;
  int slot = slot_;
  slot_ = -1;
  if (!platform::HoldCleanupSlot(slot)) return true;  // the interrupt handler removes it
  // A missing folder counts as success too, as the file cannot be there without it.
  bool ok = DeleteFileA(path_.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND ||
            GetLastError() == ERROR_PATH_NOT_FOUND;
  if (!ok) *err = "cannot remove " + path_ + ": " + LastError();
  platform::FreeCleanupSlot(slot);
  return ok;
}

// The first call returns the size needed with the closing NUL, the second the length without it:
// for "C:\a" 5 and then 4. A second result of n or more means the path grew in between, for
// instance through a change of the current folder; the path is then returned as given.
std::string AbsolutePath(const std::string& path) {
  DWORD n = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::string full(n, '\0');
  DWORD got = GetFullPathNameA(path.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return path;
  full.resize(got);
  return full;
}

bool SyncFolderOf(const std::string& file, std::string* err) {
  (void)file;
  // MoveFileEx with MOVEFILE_WRITE_THROUGH has put the entries on the disk.
  return !InjectedFault("sync-folder", err);
}

ResultLock::~ResultLock() { Release(); }

// Takes the lock without waiting. The file is shared in every way so that a second run can open it
// too and be turned away by LockFileEx, which tells a busy result from a file that cannot be
// opened.
bool ResultLock::Acquire(const std::string& base, std::string* err) {
  if (handle_ != nullptr) {
    *err = "the lock is already held";
    return false;
  }
  if (HasNul(base, err)) return false;
  std::string path = platform::LockNameFor(base);
  int slot = platform::ClaimCleanupSlot(path, err);
  if (slot < 0) return false;
  // Deleted when the last handle closes, the process's end included.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = LastError();
    platform::FreeCleanupSlot(slot);
    return false;
  }
  OVERLAPPED whole{};
  // Starting at offset 0 with both length halves at their maximum, the range covers the whole file
  // whatever its size; an empty file can be locked too.
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    DWORD code = GetLastError();
    *err = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? "another run is writing this result"
                                                                     : "cannot lock " + path + ": " + WindowsErrorText(code);
    CloseHandle(h);
    platform::FreeCleanupSlot(slot);
    return false;
  }
  // Armed only once the lock is held; both failures after the claim free the slot instead.
  platform::ArmCleanupSlot(slot);
  handle_ = h;
  slot_ = slot;
  path_ = path;
  return true;
}

void ResultLock::Release() {
  if (handle_ == nullptr) return;
  if (platform::HoldCleanupSlot(slot_)) {
    // Deleted while the lock is still held. Were the handle closed first, another run could create
    // and lock a new file of this name, and this call would delete it.
    DeleteFileA(path_.c_str());
    platform::FreeCleanupSlot(slot_);
  }
  slot_ = -1;
  CloseHandle(AsHandle(handle_));
  handle_ = nullptr;
}

bool StdinIsConsole() {
  // A console handle, not merely a character device such as NUL.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// Returns at once when the input is redirected, so that a run from a script or pipe is not held up
// waiting for a key.
void WaitForKeyPress() {
  if (!StdinIsConsole()) return;
  int c = _getch();
  if (c == 0 || c == 0xE0) _getch();  // a function or arrow key sends two codes
}

uint64_t AvailableMemoryBytes() {
  MEMORYSTATUSEX status{};
  // The call fails unless the structure's size is filled in beforehand.
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  // What can still be committed, bounded by the process's address space.
  uint64_t avail = status.ullAvailPageFile;
  // The address space is the tighter bound mainly in a 32-bit process: with 12 GiB left to commit
  // but 1.5 GiB of free addresses, the result is 1.5 GiB. A result of 0 can also mean that the
  // query failed.
  if (status.ullAvailVirtual < avail) avail = status.ullAvailVirtual;
  return avail;
}

void DiscardMemory(void* /*block*/, size_t /*bytes*/) {}

void DiscardMemoryBlocks(const MemoryBlock* /*blocks*/, size_t /*n*/) {}

namespace {

// A path of the system's (UTF-16) in the code page the program's names use,
// and back.
std::string Narrow(const std::wstring& wide) {
  // The first call measures, the second converts. The length is passed explicitly, so no closing
  // NUL is counted; an empty or failed conversion gives an empty string. Characters the code page
  // lacks are replaced, so the result may not lead back to the same file.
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
    // A path that does not fit is cut off and the buffer size returned, so only a smaller value
    // proves it whole. Otherwise the buffer is doubled, from 260 to 520 and so on.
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

// Tries the places in order, each relative to the program's folder, and loads the first file
// found; a failure to load it does not lead on to the next. *path names the file concerned, also
// on failure, for use in messages. On success the module is never unloaded, so the returned
// address stays valid.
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
    // A file that cannot be examined for another reason, such as denied access, counts as present,
    // so that the load reports the real error and not a missing file.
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
  // The bits are copied because standard C++ does not guarantee a cast from a function pointer to
  // void*; the assertion above makes sure that both have the same size.
  std::memcpy(&address, &function, sizeof address);
  return address;
}

}  // namespace qrs
