// The program's only contact with the operating system: file names, files,
// the console key press and the machine's memory. Everything here has a
// Windows form and a POSIX form; the rest of the program sees neither.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qrs {

// Called once at start. On POSIX, a write beyond the file size limit then
// fails with an error the program reports, instead of killing the process
// and leaving a half-written file behind.
void InitProcess();

// The file name that the logical path c:\images\F\N.ext stands for. On
// Windows it is the logical path itself; on POSIX the current directory
// stands for drive c: and each backslash becomes a slash (images/F/N.ext).
std::string NativePath(const std::string& logical);

// The system's text for an error number.
std::string SystemErrorText(int error_number);

// A file read as bytes at given offsets. Several threads may read at once.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens the file that `logical` names. On failure sets *err to the reason.
  bool Open(const std::string& logical, std::string* err);
  // Reads up to n bytes at `offset` into buf; *got is the count, less than n
  // only at the end of the file. Returns false on a read error.
  bool ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// A file written as bytes. It remembers whether this run created it, so that
// a failed run can remove what it made.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates (or empties) the file that `logical` names.
  bool Create(const std::string& logical, std::string* err);
  bool Write(const void* data, size_t n, std::string* err);
  // Flushes and closes; reports any error the system gives on the way.
  bool Close(std::string* err);
  // Closes if open and removes the file if this run created it.
  void Discard();

 private:
  std::FILE* file_ = nullptr;
  std::string logical_;
  bool created_ = false;
};

// True when standard input comes from a console (not a pipe or a file).
bool StdinIsConsole();
// Waits for one key press on the console, without echo. Returns at once
// when there is no console to read from.
void WaitForKeyPress();

// Memory the system can still give this process, in bytes; 0 if unknown.
uint64_t AvailableMemoryBytes();

}  // namespace qrs
