// Files told apart as files: the names of one file give one identity, and
// the system's own folders are known from the others.
#include "platform/file_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/platform_fixtures.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qrs {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

using test_support::TempFolder;
using test_support::WriteAll;

TEST(FileIdentity, TheNamesOfOneFileGiveOneIdentityAndOtherFilesAnother) {
  TempFolder dir;
  WriteAll(dir / "t.xyz", "1 2 3\n");
  WriteAll(dir / "u.xyz", "1 2 3\n");  // the same bytes, another file
  fs::create_directory(dir / "d");
  fs::create_hard_link(dir / "t.xyz", dir / "d/hard.xyz");
  fs::create_symlink("t.xyz", dir / "soft.xyz");
  fs::create_directory_symlink("d", dir / "l");
  FileId t;
  ASSERT_TRUE(FileIdOf(dir / "t.xyz", &t));
  const struct {
    std::string name;
    bool same;
  } rows[] = {
      {dir / "t.xyz", true},     {dir / "./t.xyz", true},   {dir / "d/../t.xyz", true},
      {dir / "d/hard.xyz", true}, {dir / "l/hard.xyz", true}, {dir / "soft.xyz", true},
      {dir / "u.xyz", false},    {dir / "d", false},        {dir.path().string(), false},
  };
  for (const auto& row : rows) {
    FileId id;
    ASSERT_TRUE(FileIdOf(row.name, &id)) << row.name;
    EXPECT_EQ(id == t, row.same) << row.name;
  }
  FileId folder, through_link, here;
  ASSERT_TRUE(FileIdOf(dir / "d", &folder));
  ASSERT_TRUE(FileIdOf(dir / "l/", &through_link));
  EXPECT_EQ(folder, through_link);
  // "" is the current folder.
  const fs::path saved = fs::current_path();
  fs::current_path(dir / "d");
  const bool told = FileIdOf("", &here);
  fs::current_path(saved);
  ASSERT_TRUE(told);
  EXPECT_EQ(here, folder);
}

TEST(FileIdentity, ANameHoldsTheFileWhenARenameOntoItWouldTakeItsPlace) {
  TempFolder dir;
  WriteAll(dir / "t.xyz", "1 2 3\n");
  WriteAll(dir / "u.xyz", "1 2 3\n");
  WriteAll(dir / "only.raw", "1 2 3\n");
  fs::create_directory(dir / "d");
  fs::create_hard_link(dir / "t.xyz", dir / "d/second.raw");
  fs::create_symlink("t.xyz", dir / "soft.raw");
  fs::create_symlink("only.raw", dir / "to_only.xyz");
  fs::create_directory_symlink("d", dir / "l");
  fs::create_symlink("l/second.raw", dir / "to_second.xyz");
  const struct {
    std::string name, file;
    bool holds;
  } rows[] = {
      {dir / "t.xyz", dir / "t.xyz", true},
      {dir / "./t.xyz", dir / "d/../t.xyz", true},
      {dir / "only.raw", dir / "to_only.xyz", true},         // the file a link given leads to
      {dir / "d/second.raw", dir / "l/second.raw", true},    // one of two names, the one given
      {dir / "d/second.raw", dir / "to_second.xyz", true},   // ... through links
      {dir / "d/second.raw", dir / "t.xyz", false},          // the other name of the file
      {dir / "t.xyz", dir / "d/second.raw", false},
      {dir / "soft.raw", dir / "t.xyz", false},              // a link to it, replaced
      {dir / "u.xyz", dir / "t.xyz", false},
      {dir / "gone.raw", dir / "t.xyz", false},
      {dir / "t.xyz", dir / "gone.xyz", false},
  };
  for (const auto& row : rows) EXPECT_EQ(NameHoldsFile(row.name, row.file), row.holds) << row.name << " " << row.file;
}

TEST(FileIdentity, NothingThereHasNoIdentity) {
  TempFolder dir;
  fs::create_symlink("gone.xyz", dir / "dangling.xyz");
  FileId id;
  for (const std::string& name : {dir / "gone.xyz", dir / "dangling.xyz", dir / "gone/t.xyz"})
    EXPECT_FALSE(FileIdOf(name, &id)) << name;
}

TEST(FileIdentity, TheSystemsOwnFoldersAreToldFromOthers) {
  TempFolder dir;
  fs::create_directory_symlink("/dev", dir / "devices");
  const struct {
    std::string folder;
    bool system;
  } rows[] = {
      {"/dev", true},
      {"/dev/", true},
      {"/proc/", true},
      {"/proc/self", true},
      {"/sys/kernel/", true},
      {dir / "devices/", true},  // through a link
      {"/", false},
      {dir.path().string(), false},
      {dir / "", false},
      {fs::temp_directory_path().string(), false},
  };
  for (const auto& row : rows) {
    if (!fs::exists(row.folder)) continue;
    EXPECT_EQ(IsSystemFolder(row.folder), row.system) << row.folder;
  }
  // A file system of its own below /dev (the shared memory's) is like any other.
  struct stat shm, dev;
  if (stat("/dev/shm", &shm) == 0 && stat("/dev", &dev) == 0 && shm.st_dev != dev.st_dev) {
    EXPECT_FALSE(IsSystemFolder("/dev/shm/"));
  }
}
#endif

}  // namespace
}  // namespace qrs
