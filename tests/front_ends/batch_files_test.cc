// The point files of a batch and the places of their results, told apart as
// files: a file named twice is one tile, a result that is a point file is
// refused, and so is a result in a folder of the system's own.
#include "front_ends/batch_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_ends/option_checks.h"
#include "support/platform_fixtures.h"

namespace qrs {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

using test_support::TempFolder;
using test_support::WriteAll;

// A folder of points made current for a test: t.xyz, its hard link
// d/t.xyz, u.xyz (another file), l a link to d.
class PointsHere : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteAll(dir_ / "t.xyz", "1 2 3\n");
    WriteAll(dir_ / "u.xyz", "1 2 3\n");
    fs::create_directory(dir_ / "d");
    fs::create_directory(dir_ / "out");
    fs::create_hard_link(dir_ / "t.xyz", dir_ / "d/t.xyz");
    fs::create_directory_symlink("d", dir_ / "l");
    saved_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(saved_); }

  TempFolder dir_;
  fs::path saved_;
};

TEST_F(PointsHere, AFileNamedAgainWithItsResultsAtThePlaceIsDropped) {
  const struct {
    std::vector<std::string> files;
    std::string out_dir;
    std::vector<std::string> kept;
    std::vector<std::string> notes;
  } rows[] = {
      {{"t.xyz", "./t.xyz"}, "", {"t.xyz"}, {"./t.xyz: the same file as t.xyz, converted once"}},
      {{"t.xyz", "t.xyz", "u.xyz"}, "", {"t.xyz", "u.xyz"}, {"t.xyz: the same file as t.xyz, converted once"}},
      {{"d/t.xyz", "l/t.xyz", "u.xyz", "d/../d/t.xyz"},
       "",
       {"d/t.xyz", "u.xyz"},
       {"l/t.xyz: the same file as d/t.xyz, converted once",
        "d/../d/t.xyz: the same file as d/t.xyz, converted once"}},
      // Two names of one file, of two results each.
      {{"t.xyz", "d/t.xyz"}, "", {"t.xyz", "d/t.xyz"}, {}},
      // ... which --out-dir makes one.
      {{"t.xyz", "d/t.xyz"}, "out", {"t.xyz"}, {"d/t.xyz: the same file as t.xyz, converted once"}},
      // A file not there is left to fail (or be refused) as ever.
      {{"gone.xyz", "gone.xyz"}, "", {"gone.xyz", "gone.xyz"}, {}},
  };
  for (const auto& row : rows) {
    Options o;
    o.files = row.files;
    o.out_dir = row.out_dir;
    EXPECT_EQ(DropRepeatedFiles(&o), row.notes) << row.files.front();
    EXPECT_EQ(o.files, row.kept) << row.files.front();
  }
}

TEST_F(PointsHere, TwoFilesOfOneResultPlaceAreRefusedThoughTheirFoldersAreNamedOtherwise) {
  WriteAll(dir_ / "d/t.xyz.gz", "not read\n");
  Options o;
  o.files = {"d/t.xyz", "l/t.xyz.gz"};
  int status = 0;
  std::string err;
  EXPECT_FALSE(CheckOptions(&o, &status, &err));
  EXPECT_EQ(status, 2);
  EXPECT_EQ(err, "d/t.xyz and l/t.xyz.gz would both write l/t_lidar_m4.*");
}

TEST_F(PointsHere, AResultThatIsAPointFileIsRefused) {
  WriteAll(dir_ / "p_lidar_m4.raw", "1 2 3\n");
  fs::create_hard_link(dir_ / "u.xyz", dir_ / "q_lidar_m4.hdr");
  fs::create_symlink("p_lidar_m4.raw", dir_ / "in.xyz");
  fs::create_symlink("u.xyz", dir_ / "r_lidar_m4.raw");
  const std::string replace = " itself, which it would replace; name the results otherwise (-o, --out-dir)";
  const struct {
    std::vector<std::string> files;
    std::string output, vrt;
    std::string err;  // empty: accepted
  } rows[] = {
      {{"p_lidar_m4.raw"}, "p", "", "p_lidar_m4.raw: this result file is the point file p_lidar_m4.raw" + replace},
      {{"in.xyz"}, "p", "", "p_lidar_m4.raw: this result file is the point file in.xyz" + replace},
      {{"q_lidar_m4.hdr"}, "q", "", "q_lidar_m4.hdr: this result file is the point file q_lidar_m4.hdr" + replace},
      {{"t.xyz", "p_lidar_m4.raw"}, "", "", ""},
      {{"u.xyz"}, "", "q_lidar_m4.hdr", ""},
      {{"u.xyz"}, "", "in.xyz", ""},
      {{"in.xyz"}, "", "p_lidar_m4.raw",
       "p_lidar_m4.raw: the mosaic (--vrt) is the point file in.xyz itself, which it would replace; name it "
       "otherwise"},
      // A second name of the point file, or a link to it, is replaced, the file kept.
      {{"u.xyz"}, "q", "", ""},
      {{"u.xyz"}, "r", "", ""},
      {{"u.xyz"}, "p", "", ""},
      {{"gone.xyz"}, "gone", "", ""},
  };
  for (const auto& row : rows) {
    Options o;
    o.files = row.files;
    o.output = row.output;
    o.vrt = row.vrt;
    std::string err;
    EXPECT_EQ(CheckResultFiles(o, RequestOf(o, 1), &err), row.err.empty()) << row.files.front() << row.output;
    EXPECT_EQ(err, row.err);
  }
}

TEST_F(PointsHere, ResultsInTheSystemsFoldersAreRefused) {
  const struct {
    std::string output, out_dir, vrt;
    std::string folder;  // empty: accepted
  } rows[] = {
      {"/dev/stdout", "", "", "/dev"},
      {"", "/dev", "", "/dev"},
      {"", "/proc/self/", "", "/proc/self"},
      {"", "l/../out", "/sys/kernel/all.vrt", "/sys/kernel"},
      {"", "out", "", ""},
      {"d/t", "", "", ""},
  };
  for (const auto& row : rows) {
    Options o;
    o.files = {"t.xyz"};
    o.output = row.output;
    o.out_dir = row.out_dir;
    o.vrt = row.vrt;
    std::string err;
    EXPECT_EQ(CheckResultFiles(o, RequestOf(o, 1), &err), row.folder.empty()) << row.output << row.out_dir;
    if (!row.folder.empty()) {
      EXPECT_EQ(err, row.folder + ": a folder of the system's devices, processes or kernel (/dev, /proc, /sys), "
                                  "not one for result files; put them elsewhere (-o, --out-dir)");
    }
  }
}
#endif

}  // namespace
}  // namespace qrs
