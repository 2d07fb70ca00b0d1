// The result files: written aside and put in place at the end, and the
// scratch files another library makes beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_file.h"
#include "platform/private_folder.h"

namespace qrs {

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
  // Makes the file in `folder` instead, under the final name's own name
  // (gdal_name()), for another writer that reaches it through the folder;
  // Finish, Publish and Discard go through the folder too. `folder`
  // outlives the file.
  bool CreateIn(PrivateFolder& folder, const std::string& final_path, std::string* err);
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
  // Its name in its PrivateFolder (CreateIn); empty otherwise.
  const std::string& gdal_name() const { return name_; }
  PrivateFolder* folder() const { return folder_; }

 private:
  platform::OsFile file_ = platform::kNoFile;
  std::string final_, temp_;
  int slot_ = -1;  // its place in the table of files removed on interrupt
  bool published_ = false;
  bool handed_over_ = false;
  PrivateFolder* folder_ = nullptr;  // CreateIn's
  std::string name_;
  bool in_folder_ = false;  // made in folder_, not yet published or removed
};

// What stands at a result's names before a new set takes their place,
// kept so that the names can go back to it. SetAside renames an earlier
// file (or link) aside under a hidden name beside it (".N.ext.<random>.old"),
// so that the name is free for the new file or, when the run writes none
// there, gone; when nothing stands at a name, what the new set puts there
// is what is undone. Until Drop or PutBack an interrupt puts the earlier
// files back (and removes the new ones). A folder at a name is left alone.
class EarlierSet {
 public:
  EarlierSet() = default;
  EarlierSet(const EarlierSet&) = delete;
  EarlierSet& operator=(const EarlierSet&) = delete;
  ~EarlierSet();  // PutBack()s what is still held

  bool SetAside(const std::string& final_path, std::string* err);
  // Every name as it was before SetAside, the last set aside first: the
  // earlier file renamed back onto it, or whatever was put there since
  // removed. Goes on past a failure, which *err tells.
  bool PutBack(std::string* err);
  // The new set is in place: from now on an interrupt leaves it there, and
  // the earlier files kept aside are removed.
  bool Drop(std::string* err);

 private:
  struct Kept {
    std::string final_path;
    std::string aside;  // empty: nothing stood at the name
    int slot;
  };
  std::vector<Kept> kept_;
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

// Whether a folder stands at `path` (results can be written into it); an
// empty path is the current folder.
bool FolderExists(const std::string& path);

// Flushes a folder's entries to the disk, so that renames into it last
// (POSIX: fsync of the folder; Windows: nothing to do, MoveFileEx writes
// through). `file` names any file in that folder.
bool SyncFolderOf(const std::string& file, std::string* err);

// The folder of a batch's results: true when `native` is a folder, made
// now if need be. Only the last folder of the path is made; a missing
// parent fails, naming it, as does a name that is not a folder.
bool MakeResultFolder(const std::string& native, std::string* err);

}  // namespace qrs
