// A folder of the run's own beside its results, for the files another
// library (GDAL) writes by name: only this program's user may enter it
// (mode 0700 on POSIX), and its files are reached through the folder as
// the program opened it (openat, never following a link), so that nothing
// another user puts at a name, the folder's own name included, is written
// through. The library reaches them through the program (gis_gdal.cpp's
// file system of GDAL's): each call below is an output call of the fault
// point (process.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_file.h"

namespace qrs {

class PrivateFolder {
 public:
  PrivateFolder() = default;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();  // Remove()s what is left

  // Makes ".B.<random>.tmp" beside `base` (…\B), by exclusive creation,
  // registered for removal on interrupt with every file made in it.
  bool Make(const std::string& base, std::string* err);
  bool made() const { return slot_ >= 0; }
  // The folder's name, for messages.
  const std::string& path() const { return path_; }

  enum class Access { kRead, kUpdate, kCreate };  // kCreate truncates a file that exists
  // The file `name` (a bare name) of the folder, opened.
  bool Open(const std::string& name, Access access, platform::OsFile* file, std::string* err);
  // False when no file stands at `name`.
  bool SizeOf(const std::string& name, int64_t* size) const;
  bool RemoveFile(const std::string& name, std::string* err);
  bool RenameFile(const std::string& from, const std::string& to, std::string* err);
  // The file `name` renamed onto `final_native` (outside the folder),
  // replacing whatever stands there; it is no longer the folder's.
  bool MoveOut(const std::string& name, const std::string& final_native, std::string* err);
  // Every file made in the folder, and the folder, removed.
  bool Remove(std::string* err);

 private:
  struct Held {
    std::string name;
    int slot;
  };
  // make() (true when done) with `name` registered for removal on
  // interrupt, pending while make() runs; it stays registered if it
  // already was, or when make() is done.
  template <typename Step>
  bool Registered(const std::string& name, std::string* err, Step&& make);
  void Forget(const std::string& name);

  std::string path_;
  platform::OsFile dir_ = platform::kNoFile;  // POSIX: the folder as opened
  int slot_ = -1;
  std::vector<Held> files_;
};

// The files a PrivateFolder opened: reads and writes at an offset, the
// size, a cut, a flush to the disk and the close, each an output call of
// the fault point; a short read at the end is no failure (*got says).
bool ReadFileAt(platform::OsFile file, int64_t offset, void* data, size_t n, size_t* got, std::string* err);
bool WriteFileAt(platform::OsFile file, int64_t offset, const void* data, size_t n, std::string* err);
bool SizeOfFile(platform::OsFile file, int64_t* size, std::string* err);
bool CutFile(platform::OsFile file, int64_t size, std::string* err);
bool SyncFile(platform::OsFile file, std::string* err);
bool CloseOpenFile(platform::OsFile file, std::string* err);

}  // namespace qrs
