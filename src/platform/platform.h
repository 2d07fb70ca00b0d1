// The program's only contact with the operating system: file names, files,
// interrupts, the console key press, the cores, the machine's memory and
// the loading of the program's own modules.
// Everything here has a POSIX form (platform_posix.cpp) and a Windows form
// (platform_win32.cpp); the rest of the program sees neither.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/text_source.h"

namespace qrs {

// Called once at start, before any file is made:
// - a write beyond the file size limit fails with an error the program
//   reports, instead of killing the process (SIGXFSZ ignored);
// - a console or pipe that goes away does not stop the conversion (SIGPIPE
//   ignored): writes to it fail, the result files are still written;
// - SIGINT, SIGTERM and SIGHUP (Ctrl-C, Ctrl-Break and closing the console on
//   Windows) remove every temporary file and lock this run holds, print
//   "\nrastersmith: interrupted by SIGINT; the files of this run were
//   removed\n" (SIGTERM, SIGHUP, or the console event's name) on standard
//   error and end the process with status 128 + the signal number (130, 143,
//   129; Windows: 130 for Ctrl-C and Ctrl-Break, 129 for closing);
// - the test-only fault point is armed from RASTERSMITH_FAIL_IO (below).
void InitProcess();

// File names given to everything below are the system's own (native)
// paths. The dialogue names its files from the logical folder c:\images\;
// NativePath gives the file name that the logical path c:\images\F\N.ext
// stands for. On
// Windows it is the logical path itself; on POSIX the current directory
// stands for drive c: and each backslash becomes a slash (images/F/N.ext).
// A path that does not start with c:\ is only given its slashes.
std::string NativePath(const std::string& logical);

// The system's text for an error number.
std::string SystemErrorText(int error_number);

// The characters that separate the folders of a path.
#ifdef _WIN32
inline constexpr const char* kPathSeparators = "\\/";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

// How many threads the passes should use: the cores this process may run on
// (its affinity mask), lowered to a CPU quota of its cgroup where one is set
// (cpu.max, or cpu.cfs_quota_us / cpu.cfs_period_us), rounded up; at least 1.
int UsableCores();

// What identifies the content of a file without reading it: if either
// changes, the file has changed.
struct FileStamp {
  int64_t size = -1;
  int64_t mtime_ns = 0;  // modification time, nanoseconds since the epoch
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path`; false when there is none.
bool StampOf(const std::string& path, FileStamp* stamp);

// A file read as bytes at given offsets. Several threads may read at once.
// On POSIX systems a file is also mapped into memory when it is opened
// (Mapped), so that the passes read it without copying it; a mapped file
// that is cut short while it is read makes no crash: the bytes past its new
// end read as zeros and CutShort says so. Windows reads it with ReadAt only.
class InputFile : public TextSource {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override;

  // Opens the regular file at `path`, without ever blocking: a
  // FIFO, a device or a folder is refused ("not a regular file: a FIFO",
  // "... a folder", "... a device"). On failure sets *err to the reason.
  bool Open(const std::string& path, std::string* err);
  // Reads up to n bytes at `offset` into buf; *got is the count, less than n
  // only at the end of the file. Returns false on a read error.
  bool ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const override;
  bool Positional() const override { return true; }
  const char* Mapped(int64_t* size) const override;
  void LetGo(int64_t offset, size_t n) const override;
  bool CutShort() const override;
  // The file's size and modification time now.
  bool Stamp(FileStamp* stamp, std::string* err) const;

 private:
  void Close();

#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
  const char* map_ = nullptr;  // the file's first map_size_ bytes, or null
  int64_t map_size_ = 0;
  int map_slot_ = -1;  // its place among the mappings the bus-error handler knows
#endif
};

// Whether InputFile::Open maps the files it opens where it can, as it does
// unless told otherwise: the tests hold the reads by ReadAt against it.
void SetFileMapping(bool allowed);

// A result file, written aside and put in place at the end. Create makes a
// new file with a unique temporary name in the folder of the final name
// (".N.ext.<random>.tmp" beside "N.ext"), by exclusive creation, which never
// follows a link; the final name is not touched until Publish renames the
// temporary file onto it, replacing whatever stands there (a file, or a link,
// which is replaced and never written through). Until then the temporary
// file is registered for removal on interrupt. Never truncates or removes a
// final name.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // Discard()s a file that was neither published nor discarded

  bool Create(const std::string& final_path, std::string* err);
  bool Write(const void* data, size_t n, std::string* err);
  // Gives the file, just made, its `bytes` at once where that is cheaper than
  // the writes taking them page by page (a tmpfs on Linux: one fallocate,
  // when the memory available is at least four times `bytes`, as the file
  // then takes its memory before the writes let the grid's go); elsewhere,
  // or when the system refuses, does nothing, the writes then finding out.
  // The file then reads as zeros until the writes, from its start, cover
  // every byte.
  void Reserve(int64_t bytes);
  // Puts what was written so far on the disk (fdatasync / FlushFileBuffers)
  // and waits for it, so that Finish has only the rest to wait for: a
  // writer that goes on while other threads work calls it between blocks.
  bool SyncData(std::string* err);
  // Closes the file and leaves it to another writer (GDAL), which opens it
  // by temp_name(); it stays registered for removal, and Finish then opens
  // it again by that name to put what was written on the disk.
  bool HandOver(std::string* err);
  // Flushes to the disk (fsync / FlushFileBuffers) and closes; reports any
  // error the system gives on the way.
  bool Finish(std::string* err);
  // Renames the finished temporary file onto the final name.
  bool Publish(std::string* err);
  // Closes if open and removes the temporary file if it was not published;
  // a removal that fails is reported. True when there was nothing to do.
  bool Discard(std::string* err);

  const std::string& final_name() const { return final_; }
  const std::string& temp_name() const { return temp_; }

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::string final_, temp_;
  int slot_ = -1;  // its place in the table of files removed on interrupt
  bool published_ = false;
  bool handed_over_ = false;
};

// A scratch file another library makes under a name it derives from one of
// ours (GDAL's COG driver keeps its overviews in "<temp>.ovr.tmp" until the
// COG is written, then removes it): registered for removal on interrupt
// while guarded, whether it exists yet or not, and removed by Remove (and the
// destructor) if it is still there.
class ScratchGuard {
 public:
  ScratchGuard() = default;
  ScratchGuard(const ScratchGuard&) = delete;
  ScratchGuard& operator=(const ScratchGuard&) = delete;
  ~ScratchGuard();

  bool Guard(const std::string& native, std::string* err);
  // Removes the file if it exists; a removal that fails is reported.
  bool Remove(std::string* err);

 private:
  std::string path_;
  int slot_ = -1;
};

// `path` made absolute against the current folder (unchanged when it is
// absolute already); `path` itself when the current folder is unknown.
std::string AbsolutePath(const std::string& path);

// Flushes a folder's entries to the disk, so that renames into it last
// (POSIX: fsync of the folder; Windows: nothing to do, MoveFileEx writes
// through). `file` names any file in that folder.
bool SyncFolderOf(const std::string& file, std::string* err);

// One writer per result: an advisory lock on the file ".<base>.lock" beside
// the result (`base` is images/F/O_lidar_m4), which the system
// releases when the process dies, so a crash leaves no stale lock. Acquire
// fails at once, with *err "another run is writing this result", when
// another process holds it. Release (and the destructor) removes the lock
// file; the lock file is also removed on interrupt.
class ResultLock {
 public:
  ResultLock() = default;
  ResultLock(const ResultLock&) = delete;
  ResultLock& operator=(const ResultLock&) = delete;
  ~ResultLock();

  bool Acquire(const std::string& base, std::string* err);
  void Release();

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::string path_;  // native
  int slot_ = -1;
};

// True when standard input comes from a console (not a pipe or a file).
bool StdinIsConsole();
// True when standard error is a terminal (for progress bars).
bool StderrIsTerminal();
// Waits for one key press on the console, without echo. Returns at once
// when there is no console to read from.
void WaitForKeyPress();

// Memory the system can still give this process, in bytes; 0 if unknown.
uint64_t AvailableMemoryBytes();

// Gives the whole pages within [block, block + bytes) back to the system at
// once, their contents lost (touched again, they get new pages): memory
// the program is about to free, which the C library's heaps would otherwise
// keep for the process, to be given back only at its exit, which then takes
// that much longer. Nothing on Windows, whose heaps give large blocks back
// when they are freed.
void DiscardMemory(void* block, size_t bytes);

// A block for DiscardMemoryBlocks.
struct MemoryBlock {
  void* data;
  size_t bytes;
};

// DiscardMemory of each of n blocks, in as few requests to the system as it
// takes: every request makes each core that runs the process's other
// threads drop what it knew of its pages, and waits for them all. One
// request for up to 1024 blocks on Linux where it takes them (recent
// versions take process_madvise of MADV_DONTNEED for the process itself, and
// the later ones make the cores drop their translations once a request),
// else one a block.
void DiscardMemoryBlocks(const MemoryBlock* blocks, size_t n);

// A module of the program (a shared library: .so, .dll) loaded, and the
// address of its function `symbol`. `places` are where it may be, in order,
// each a path from the folder of the program's own executable as the system
// knows it (/proc/self/exe, GetModuleFileNameW), never from the
// environment, the current folder or a library search path: the first that
// exists is loaded, once, and stays loaded; the libraries it needs are
// found as the system finds the program's. *path is that file or, when
// none exists, the first place. nullptr on failure, with *err the system's
// reason (and the other places, when none exists).
void* LoadProgramModule(const std::vector<std::string>& places, const char* symbol, std::string* path,
                        std::string* err);

// Test-only fault point. When RASTERSMITH_FAIL_IO=N (N >= 1) is set in the
// environment, the N-th output call (a Write, the flush or close of Finish,
// a Publish rename, SyncFolderOf, and Create) fails as if the disk had
// failed, with the error text "injected I/O fault (call N: write)". Unset, it
// costs one comparison per call. IoCallCount is how many such calls this
// process has made; main reports it when the variable is set.
int64_t IoCallCount();
bool IoFaultArmed();

}  // namespace qrs
