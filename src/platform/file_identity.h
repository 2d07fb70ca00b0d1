// Which file a name stands for: two names of one file (a link, "./t.xyz"
// beside "t.xyz") are told by the file, not by their text.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace qrs {

// A file's identity on this machine: its device and inode on POSIX, its
// volume's serial number and its file index on Windows.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  auto operator<=>(const FileId&) const = default;
};

// The identity of the file or folder at `native`, links followed; false
// when nothing stands there (or it cannot be told).
bool FileIdOf(const std::string& native, FileId* id);

// Whether a file renamed onto `name` would take the place of the file at
// `file` (links followed) under the name it is known by: `name` itself (not
// what a link standing there points to) is that file, and either its only
// name or the very entry `file` leads to. A second name of the file (a hard
// link) or a link to it at `name` is replaced, the file kept.
bool NameHoldsFile(const std::string& name, const std::string& file);

// Whether `native_folder` ("" for the current one) is a folder of the
// system's own (its devices, processes and kernel: /dev, /proc, /sys and
// what lies beneath them on their file systems; on Windows, the device
// names \\.\ and \\?\GLOBALROOT), where no result file belongs.
bool IsSystemFolder(const std::string& native_folder);

}  // namespace qrs
