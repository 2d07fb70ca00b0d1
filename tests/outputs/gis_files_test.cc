// The pieces of the platform layer that let GDAL write our result files
// (an OutputFile handed over, the COG's scratch file guarded), the raster
// written by its own threads as its lines are made final, and, in a
// build with GDAL, a GeoTIFF written from a grid and read back by GDAL, and
// the GDAL module's table: loaded once, refused when it is another build's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/converted_grid.h"
#include "engine/grid.h"
#include "engine/grid_rule.h"
#include "outputs/descriptor_answers.h"
#include "outputs/result_files.h"
#include "outputs/result_set.h"
#include "platform/platform.h"

#ifdef RASTERSMITH_GDAL
#include <gdal_priv.h>

#include <latch>
#include <thread>
#include <vector>

#include "outputs/gis.h"
#include "outputs/gis_module.h"
#include "support/gis_module_linked.h"
#endif
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qrs {
namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  explicit Folder(const fs::path& parent = fs::temp_directory_path()) {
    std::random_device rd;
    path_ = parent / ("rastersmith-gis-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directory(path_);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.insert(e.path().filename().string());
    return names;
  }

 private:
  fs::path path_;
};

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

TEST(HandOver, AnotherWriterFillsTheTemporaryFileFinishAndPublishPutItInPlace) {
  Folder dir;
  const std::string final_path = dir / "N.tif";
  Write(final_path, "earlier");
  OutputFile f;
  std::string err;
  ASSERT_TRUE(f.Create(final_path, &err)) << err;
  ASSERT_TRUE(f.HandOver(&err)) << err;
  std::string why;
  EXPECT_FALSE(f.Write("x", 1, &why)) << "a handed-over file is not ours to write";
  Write(f.temp_name(), "written by GDAL");  // truncating, by name, as GDAL opens it
  ASSERT_TRUE(f.Finish(&err)) << err;
  EXPECT_EQ(Read(final_path), "earlier");
  ASSERT_TRUE(f.Publish(&err)) << err;
  EXPECT_EQ(Read(final_path), "written by GDAL");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"N.tif"});
}

TEST(HandOver, FinishFailsWhenTheWriterLeftNothingAndDiscardRemovesWhatItLeft) {
  for (bool removed : {true, false}) {
    Folder dir;
    const std::string final_path = dir / "N.png";
    OutputFile f;
    std::string err;
    ASSERT_TRUE(f.Create(final_path, &err)) << err;
    ASSERT_TRUE(f.HandOver(&err)) << err;
    if (removed) {
      fs::remove(f.temp_name());
      std::string why;
      EXPECT_FALSE(f.Finish(&why));
      EXPECT_FALSE(why.empty());
    } else {
      Write(f.temp_name(), "half a picture");
    }
    EXPECT_TRUE(f.Discard(&err)) << err;
    EXPECT_EQ(dir.Names(), std::set<std::string>{}) << "removed: " << removed;
  }
}

TEST(ScratchGuard, RemovesTheFileIfItIsThereAndNothingElse) {
  for (bool made : {true, false}) {
    Folder dir;
    Write(dir / "other", "kept");
    ScratchGuard g;
    std::string err;
    ASSERT_TRUE(g.Guard(dir / "x.ovr.tmp", &err)) << err;
    std::string why;
    EXPECT_FALSE(g.Guard(dir / "y.ovr.tmp", &why)) << "one file a guard";
    if (made) Write(dir / "x.ovr.tmp", "overviews");
    EXPECT_TRUE(g.Remove(&err)) << err;
    EXPECT_TRUE(g.Remove(&err)) << "a second Remove has nothing to do";
    EXPECT_EQ(dir.Names(), std::set<std::string>{"other"}) << "made: " << made;
  }
}

// A grid and the result files it goes into.
struct GridAndFiles {
  ResultSet set;
  GridRule rule;
  Extent extent;
  Grid grid;
  DescriptorAnswers answers;
  ConvertedGrid Made() { return {rule, extent, grid}; }
};

// A grid of 5000 lines of 1000 cells (20 MB, two blocks and a part), each
// cell its own number, with the raster file created for it.
void MakeNumberedGrid(GridAndFiles& c, const std::string& path) {
  std::string err;
  ASSERT_TRUE(AllocateGrid(5000, 1000, "grid", &c.grid, &err)) << err;
  for (int64_t i = 0; i < c.grid.nb_lig; ++i)
    for (int64_t j = 0; j < c.grid.nb_col; ++j) c.grid.itab[i][j] = static_cast<int32_t>(i * 1000 + j - 2500000);
  c.set.raster_name = "R.raw";
  ASSERT_TRUE(c.set.raster.Create(path, &err)) << err;
}

// The file's bytes as the raster of the grid: its cells, line after line,
// little-endian.
std::string RasterOf(const Grid& g) {
  std::string bytes;
  for (int64_t i = 0; i < g.nb_lig; ++i)
    for (int64_t j = 0; j < g.nb_col; ++j) {
      const auto v = static_cast<uint32_t>(g.itab[i][j]);
      for (int b = 0; b < 4; ++b) bytes += static_cast<char>((v >> (8 * b)) & 0xFF);
    }
  return bytes;
}

// Lines made final a few hundred at a time, as a pass makes them: the file
// holds the whole raster, in order, once the writer is stopped. The lines
// written go back to the system (and read as zeros) unless a GIS file is to
// be made from the grid.
TEST(RasterLines, LinesWrittenAsTheyAreMadeFinalGiveTheWholeRaster) {
  // Also on a tmpfs, where the writer first gives the file all its pages.
  std::vector<fs::path> parents = {fs::temp_directory_path()};
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) parents.push_back("/dev/shm");
  for (const fs::path& parent : parents) {
    for (bool gis : {false, true}) {
      SCOPED_TRACE(parent.string());
      Folder dir(parent);
      GridAndFiles c;
      c.set.request.preview = gis;
      MakeNumberedGrid(c, dir / "R.raw");
      const std::string raster = RasterOf(c.grid);
      std::string err;
      {
        RasterLines lines(c.set, c.grid);
        for (int64_t k = 700; k < c.grid.nb_lig; k += 700) {
          lines.Reached(k);
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        lines.Reached(c.grid.nb_lig);
        ASSERT_TRUE(lines.Stop(&err)) << err;
      }
      EXPECT_EQ(c.set.raster_lines, c.grid.nb_lig);
      ASSERT_TRUE(c.set.raster.Finish(&err) && c.set.raster.Publish(&err)) << err;
      EXPECT_TRUE(Read(dir / "R.raw") == raster) << "gis: " << gis;
#ifdef __linux__
      // Cells on whole pages, let go (zeros) or kept: in the middle of the
      // grid, and in its last block, written once the pass is done.
      for (int64_t line : {int64_t{2500}, c.grid.nb_lig - 100}) {
        const int32_t* cells = c.grid.itab[line] + 1;  // none numbered 0
        EXPECT_EQ(std::count(cells, cells + 4000, 0), gis ? 0 : 4000) << "gis: " << gis << ", line " << line;
      }
#endif
    }
  }
}

// Every line final before the writer has written any, in whole blocks (1024
// lines of 8 KiB): the flusher finds them all let go when the writer stops.
TEST(RasterLines, AGridOfWholeBlocksMadeFinalBeforeTheStop) {
  Folder dir;
  GridAndFiles c;
  std::string err;
  ASSERT_TRUE(AllocateGrid(4096, 2048, "grid", &c.grid, &err)) << err;
  for (int64_t i = 0; i < c.grid.nb_lig; ++i)
    for (int64_t j = 0; j < c.grid.nb_col; ++j) c.grid.itab[i][j] = static_cast<int32_t>(i * 2048 + j + 1);
  const std::string raster = RasterOf(c.grid);
  c.set.raster_name = "R.raw";
  ASSERT_TRUE(c.set.raster.Create(dir / "R.raw", &err)) << err;
  {
    RasterLines lines(c.set, c.grid);
    lines.Reached(c.grid.nb_lig);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(lines.Stop(&err)) << err;
  }
  ASSERT_TRUE(c.set.raster.Finish(&err) && c.set.raster.Publish(&err)) << err;
  EXPECT_TRUE(Read(dir / "R.raw") == raster);
}

#ifndef _WIN32
// Runs body in a child process, which ends with the status body gives (or
// is ended by a signal, then -1 here), and never returns into the test; an
// alarm turns a hang into a failure.
int ExitOfChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    _exit(body());
  }
  if (pid < 0) return -2;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The flush of a block written while the pass goes on fails: the writer
// stops, and Stop says why, naming the raster.
TEST(RasterLines, AFailedFlushStopsTheWriterAndIsReported) {
  Folder dir;
  int status = ExitOfChild([&] {
    // The calls: the raster's creation, the first block's write, its flush.
    const int64_t base = IoCallCount();
    setenv("RASTERSMITH_FAIL_IO", std::to_string(base + 3).c_str(), 1);
    InitProcess();
    GridAndFiles c;
    MakeNumberedGrid(c, dir / "R.raw");
    std::string err;
    bool stopped = false;
    {
      RasterLines lines(c.set, c.grid);
      lines.Reached(c.grid.nb_lig / 2);  // a block and more
      for (int k = 0; k < 5000 && IoCallCount() < base + 3; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lines.Reached(c.grid.nb_lig);
      stopped = !lines.Stop(&err);
    }
    const std::string want = "R.raw: cannot write the raster file: injected I/O fault (call ";
    return stopped && err.compare(0, want.size(), want) == 0 && err.find(": sync)") != std::string::npos ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
}

TEST(ScratchGuard, AnInterruptRemovesTheGuardedFileAndAHandedOverOne) {
  Folder dir;
  int status = ExitOfChild([&] {
    InitProcess();
    std::string err;
    OutputFile f;
    ScratchGuard g;
    if (!f.Create(dir / "N.tif", &err) || !f.HandOver(&err) || !g.Guard(f.temp_name() + ".ovr.tmp", &err)) return 3;
    Write(f.temp_name(), "partial");
    Write(f.temp_name() + ".ovr.tmp", "partial overviews");
    kill(getpid(), SIGTERM);
    return 4;
  });
  EXPECT_EQ(status, 143);
  EXPECT_EQ(dir.Names(), std::set<std::string>{});
}
#endif

#ifdef RASTERSMITH_GDAL
// A grid made by hand, written as a GeoTIFF alone, and read back by GDAL:
// every cell, the corner and cell, the scale, the NODATA and the
// statistics, against GDAL's own computation from the cells.
TEST(GeoTiff, GridWrittenAndReadBackByGdal) {
  struct Row {
    RasterFormat format;
    double coef;
    bool has_nodata;
  };
  const Row rows[] = {{RasterFormat::kGTiff, 1000, true}, {RasterFormat::kCog, 100, false}};
  for (const Row& row : rows) {
    Folder dir;
    GridAndFiles c;
    c.set.logical_names = false;
    c.extent.Xmin = 500002.5, c.extent.Ymax = 4600002.5;  // the corner: 500000, 4600005
    c.rule.coef = row.coef;
    c.set.request.legacy = false;
    c.set.request.raster = row.format;
    c.set.request.has_nodata = row.has_nodata;
    c.set.request.nodata = INT32_MIN;
    std::string err;
    const int64_t lines = 517, cols = 1030;  // tiles cut at the edges; overviews of 515 and 258 columns
    ASSERT_TRUE(AllocateGrid(lines, cols, "grid", &c.grid, &err)) << err;
    for (int64_t i = 0; i < lines; ++i)
      for (int64_t j = 0; j < cols; ++j)
        c.grid.itab[i][j] = (i + j) % 97 == 0 ? INT32_MIN : static_cast<int32_t>(INT32_MAX - 7919 * (i * cols + j));
    SetResultNames(c.set, dir / "g");
    ASSERT_TRUE(CreateOutputs(c.set, &err)) << err;
    ASSERT_TRUE(WriteOutputs(c.set, c.Made(), c.answers, &err)) << err;
    EXPECT_EQ(dir.Names(), std::set<std::string>{"g_lidar_m4.tif"});

    GDALDataset* ds = GDALDataset::Open((dir / "g_lidar_m4.tif").c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(ds->GetRasterXSize(), cols);
    EXPECT_EQ(ds->GetRasterYSize(), lines);
    double gt[6];
    ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
    EXPECT_EQ(std::vector<double>(gt, gt + 6), (std::vector<double>{500000, 5, 0, 4600005, 0, -5}));
    GDALRasterBand* band = ds->GetRasterBand(1);
    EXPECT_EQ(band->GetRasterDataType(), GDT_Int32);
    EXPECT_EQ(band->GetScale(), 1 / row.coef);
    int has_nodata = FALSE;
    band->GetNoDataValue(&has_nodata);
    EXPECT_EQ(has_nodata != FALSE, row.has_nodata);
    std::vector<int32_t> line(static_cast<size_t>(cols));
    int64_t differ = 0;
    for (int64_t i = 0; i < lines; ++i) {
      ASSERT_EQ(band->RasterIO(GF_Read, 0, static_cast<int>(i), static_cast<int>(cols), 1, line.data(),
                               static_cast<int>(cols), 1, GDT_Int32, 0, 0, nullptr),
                CE_None);
      for (int64_t j = 0; j < cols; ++j) differ += line[static_cast<size_t>(j)] != c.grid.itab[i][j];
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(band->GetOverviewCount(), row.format == RasterFormat::kCog ? 2 : 0);
    std::string stored[4];
    const char* keys[4] = {"STATISTICS_MINIMUM", "STATISTICS_MAXIMUM", "STATISTICS_MEAN", "STATISTICS_STDDEV"};
    for (int k = 0; k < 4; ++k) {
      const char* item = band->GetMetadataItem(keys[k]);
      ASSERT_NE(item, nullptr) << keys[k];
      stored[k] = item;  // GDAL's own copy goes when the statistics are computed again
    }
    double s[4];
    // GDAL's own, from the cells (ComputeStatistics ignores what is stored).
    ASSERT_EQ(band->ComputeStatistics(FALSE, &s[0], &s[1], &s[2], &s[3], nullptr, nullptr), CE_None);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(std::stod(stored[k]), s[k], 1e-9 * std::max(1.0, std::abs(s[k]))) << keys[k];
    GDALClose(GDALDataset::ToHandle(ds));
    EXPECT_EQ(dir.Names(), std::set<std::string>{"g_lidar_m4.tif"});  // PAM is off in this process
  }
}

// Threads that ask for GDAL at the same moment load its module once, and
// each gets it.
TEST(GisModule, LoadedOnceWhenManyThreadsAskAtOnce) {
  constexpr int kThreads = 16;
  std::latch start(kThreads);
  std::vector<std::string> errors(kThreads);
  std::vector<int> ready(kThreads, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&, k] {
      start.arrive_and_wait();
      ready[k] = GisReady(&errors[k]) && CheckSrs("EPSG:25830", &errors[k]);
    });
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < kThreads; ++k) EXPECT_TRUE(ready[k]) << errors[k];
  EXPECT_EQ(GisModuleLoads(), 1);
}

// The table of another build, or of another form, is refused, naming the
// file and what differs; this build's own is taken.
TEST(GisModule, ATableOfAnotherBuildIsRefused) {
  const GisModule& own = *rastersmith_gis_module();
  GisModule other_version = own, other_build = own, no_build = own, incomplete = own, no_note = own,
            no_mosaic_picture = own;
  other_version.version = kGisModuleVersion + 1;
  other_build.build = "0123456789abcdef";
  no_build.build = nullptr;
  incomplete.fill_gaps = nullptr;
  no_note.srs_unit_note = nullptr;
  no_mosaic_picture.write_mosaic_picture = nullptr;
  struct Row {
    const GisModule* table;
    std::string err;  // empty: taken
  };
  const std::string refused = "/x/rastersmith_gdal.so: not the GDAL module of this rastersmith: ";
  const std::string stamp = own.build;
  const Row rows[] = {
      {&own, ""},
      {nullptr, refused + "it gives no table"},
      {&other_version, refused + "its table is of version " + std::to_string(kGisModuleVersion + 1) +
                           ", this program's of version " + std::to_string(kGisModuleVersion)},
      {&other_build, refused + "it comes from another build (0123456789abcdef, this program's is " + stamp +
                         "); install the module built with it"},
      {&no_build, refused + "it comes from another build (none, this program's is " + stamp +
                      "); install the module built with it"},
      {&incomplete, refused + "its table is incomplete"},
      {&no_note, refused + "its table is incomplete"},
      {&no_mosaic_picture, refused + "its table is incomplete"},
  };
  for (const Row& r : rows) {
    std::string err;
    EXPECT_EQ(AcceptGisModule(r.table, "/x/rastersmith_gdal.so", &err), r.err.empty()) << r.err;
    EXPECT_EQ(err, r.err);
  }
}
#endif

}  // namespace
}  // namespace qrs
