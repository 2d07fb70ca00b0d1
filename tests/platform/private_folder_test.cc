// The private folder and the earlier set against the system: what a folder
// holds after files are made, moved out, set aside, put back or dropped,
// and what a link swapped in reaches.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/output_file.h"
#include "platform/private_folder.h"
#include "platform/process.h"
#include "support/platform_fixtures.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qrs {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

using test_support::ChildEnd;
using test_support::ReadAll;
using test_support::RunInChild;
using test_support::TempFolder;
using test_support::WriteAll;

TEST(PrivateFolder, OnlyItsOwnerEntersItAndItGoesWithItsFiles) {
  TempFolder dir;
  PrivateFolder folder;
  std::string err;
  ASSERT_TRUE(folder.Make(dir / "N_lidar_m4", &err)) << err;
  struct stat st;
  ASSERT_EQ(lstat(folder.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(fs::path(folder.path()).parent_path(), dir.path());
  platform::OsFile f = platform::kNoFile;
  ASSERT_TRUE(folder.Open("N.tif", PrivateFolder::Access::kCreate, &f, &err)) << err;
  ASSERT_TRUE(WriteFileAt(f, 3, "abc", 3, &err)) << err;
  int64_t size = 0;
  ASSERT_TRUE(SizeOfFile(f, &size, &err)) << err;
  EXPECT_EQ(size, 6);
  ASSERT_TRUE(CloseOpenFile(f, &err)) << err;
  ASSERT_TRUE(folder.Open("N.tif.ovr.tmp", PrivateFolder::Access::kCreate, &f, &err)) << err;
  ASSERT_TRUE(CloseOpenFile(f, &err)) << err;
  EXPECT_TRUE(folder.SizeOf("N.tif", &size));
  EXPECT_FALSE(folder.SizeOf("missing", &size));
  EXPECT_FALSE(folder.Open("../escape", PrivateFolder::Access::kCreate, &f, &err));
  ASSERT_TRUE(folder.Remove(&err)) << err;
  EXPECT_EQ(dir.Names(), std::set<std::string>{});
}

TEST(PrivateFolder, ItsFilesAreReachedThroughItWhateverStandsAtItsName) {
  TempFolder dir, outside;
  PrivateFolder folder;
  std::string err;
  ASSERT_TRUE(folder.Make(dir / "N_lidar_m4", &err)) << err;
  const std::string name = folder.path();
  // Another moves the folder away and puts a link to its own folder at its
  // name, with a link at the file's name to a file to be destroyed.
  ASSERT_EQ(rename(name.c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), name.c_str()), 0);
  WriteAll(outside / "victim", "keep");
  ASSERT_EQ(symlink((outside / "victim").c_str(), (outside / "N.tif").c_str()), 0);
  platform::OsFile f = platform::kNoFile;
  ASSERT_TRUE(folder.Open("N.tif", PrivateFolder::Access::kCreate, &f, &err)) << err;
  ASSERT_TRUE(WriteFileAt(f, 0, "new", 3, &err)) << err;
  ASSERT_TRUE(CloseOpenFile(f, &err)) << err;
  EXPECT_EQ(ReadAll(outside / "victim"), "keep");
  EXPECT_EQ(ReadAll(dir / "moved/N.tif"), "new");
  ASSERT_TRUE(folder.MoveOut("N.tif", dir / "N.tif", &err)) << err;
  EXPECT_EQ(ReadAll(dir / "N.tif"), "new");
  ASSERT_TRUE(folder.Remove(&err)) << err;
  // What the other put at the folder's name is not the run's to remove.
  EXPECT_TRUE(fs::is_symlink(name));
  EXPECT_EQ(ReadAll(outside / "victim"), "keep");
}

TEST(OutputFile, MadeInAPrivateFolderItIsPublishedOutOfIt) {
  TempFolder dir;
  WriteAll(dir / "N.tif", "earlier");
  PrivateFolder folder;
  OutputFile tif;
  std::string err;
  ASSERT_TRUE(folder.Make(dir / "N_lidar_m4", &err)) << err;
  ASSERT_TRUE(tif.CreateIn(folder, dir / "N.tif", &err)) << err;
  EXPECT_EQ(tif.gdal_name(), "N.tif");
  ASSERT_TRUE(tif.HandOver(&err)) << err;
  WriteAll(tif.temp_name(), "new");  // as another writer would, by the folder
  ASSERT_TRUE(tif.Finish(&err)) << err;
  EXPECT_EQ(ReadAll(dir / "N.tif"), "earlier");
  ASSERT_TRUE(tif.Publish(&err)) << err;
  EXPECT_EQ(ReadAll(dir / "N.tif"), "new");
  ASSERT_TRUE(folder.Remove(&err)) << err;
  EXPECT_EQ(dir.Names(), std::set<std::string>{"N.tif"});
}

TEST(EarlierSet, PutBackRestoresEveryNameAndDropKeepsTheNewOnes) {
  for (bool drop : {false, true}) {
    TempFolder dir;
    WriteAll(dir / "N.raw", "earlier raw");
    WriteAll(dir / "N.prj", "earlier prj");  // not written again: stale
    EarlierSet earlier;
    std::string err;
    ASSERT_TRUE(earlier.SetAside(dir / "N.raw", &err)) << err;
    ASSERT_TRUE(earlier.SetAside(dir / "N.hdr", &err)) << err;  // nothing there yet
    ASSERT_TRUE(earlier.SetAside(dir / "N.prj", &err)) << err;
    EXPECT_FALSE(fs::exists(dir / "N.raw"));
    EXPECT_FALSE(fs::exists(dir / "N.prj"));
    WriteAll(dir / "N.raw", "new raw");
    WriteAll(dir / "N.hdr", "new hdr");
    if (drop) {
      ASSERT_TRUE(earlier.Drop(&err)) << err;
      EXPECT_EQ(dir.Names(), (std::set<std::string>{"N.hdr", "N.raw"}));
      EXPECT_EQ(ReadAll(dir / "N.raw"), "new raw");
    } else {
      ASSERT_TRUE(earlier.PutBack(&err)) << err;
      EXPECT_EQ(dir.Names(), (std::set<std::string>{"N.prj", "N.raw"}));
      EXPECT_EQ(ReadAll(dir / "N.raw"), "earlier raw");
      EXPECT_EQ(ReadAll(dir / "N.prj"), "earlier prj");
    }
  }
}
TEST(PrivateFolder, AnInterruptRemovesItsFilesThroughItAndPutsTheEarlierSetBack) {
  TempFolder dir, outside;
  WriteAll(dir / "N.tif", "earlier");
  WriteAll(outside / "N.tif", "another's");
  ChildEnd end = RunInChild([&] {
    InitProcess();
    PrivateFolder folder;
    EarlierSet earlier;
    std::string err;
    platform::OsFile f = platform::kNoFile;
    if (!folder.Make(dir / "N_lidar_m4", &err) || !folder.Open("N.tif", PrivateFolder::Access::kCreate, &f, &err) ||
        !earlier.SetAside(dir / "N.tif", &err))
      return err;
    // Another moves the folder away and puts a link to a folder of its own
    // at its name.
    if (rename(folder.path().c_str(), (dir / "moved").c_str()) != 0 ||
        symlink(outside.path().c_str(), folder.path().c_str()) != 0)
      return std::string("cannot swap the folder");
    kill(getpid(), SIGTERM);
    return std::string("not interrupted");
  });
  EXPECT_TRUE(end.exited && end.status == 143) << end.report;
  EXPECT_EQ(ReadAll(dir / "N.tif"), "earlier");
  EXPECT_EQ(ReadAll(outside / "N.tif"), "another's");
  EXPECT_TRUE(fs::is_empty(dir / "moved"));
}
#endif

}  // namespace
}  // namespace qrs
