// What the tests of the passes over point files share: point files in a
// temporary folder that stands for drive c:, the first pass run alone, and
// both passes run with their grid held against one reading of the whole
// text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/extended_arithmetic.h"
#include "base/worker_pool.h"
#include "engine/cell_search.h"
#include "engine/extent_survey.h"
#include "front_ends/console_report.h"
#include "platform/input_file.h"
#include "platform/paths.h"
#include "points/number_scan.h"
#include "support/pass_runner.h"
#include "support/temp_drive.h"

namespace qrs::test_support {

// Point files in a temporary folder that stands for drive c:, so that the
// logical name c:\images\t\<name>.xyz opens them.
class PointFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(drive_.ok()); }
  std::string Write(const std::string& name, const std::string& text) { return drive_.Write(name + ".xyz", text); }

  test_support::TempDrive drive_{"test", "t"};
};

struct Survey {
  bool ok;
  std::string err, console;
  double ext[6];
  int64_t records;
};

// The first pass alone, with the console lines a dialogue shows for it.
inline Survey RunSurvey(const std::string& logical, int threads) {
  Survey s{};
  InputFile f;
  std::string why;
  EXPECT_TRUE(f.Open(NativePath(logical), &why)) << why;
  std::ostringstream out;
  ConsoleReport report(out);
  WorkerPool pool(threads);
  SurveyResult r;
  s.ok = SurveyExtent(f, logical, SurveyOptions(), pool, &report, &r, &s.err);
  s.console = out.str();
  const Extent& e = r.extent;
  double v[6] = {e.Xmin, e.Xmax, e.Ymin, e.Ymax, e.Zmin, e.Zmax};
  std::copy(v, v + 6, s.ext);
  s.records = r.records;
  return s;
}

struct Placed {
  bool ok;
  std::string err, console;
  std::vector<int32_t> cells;
  int64_t not_placed;
  int64_t beyond;  // of not_placed, past the grid's outer bounds
  std::vector<int32_t> reference;  // the cells from a reading of `text` in one piece
  size_t segments = 0, kept = 0;   // segments, and those read once
};

// Both passes over the file `logical`. When `text` (the file's content) is
// given, the grid is also filled from one scan of the whole text in memory,
// with the same bounds, to hold the segmented reading against.
inline Placed RunBothPasses(const std::string& logical, int threads, int32_t fill = 0, const std::string* text = nullptr,
                     int64_t keep_bytes = 0) {
  PassOptions o;
  o.threads = threads;
  o.fill = fill;
  o.keep_bytes = keep_bytes;
  PassRun run = RunPasses(logical, o);
  Placed p{};
  p.ok = run.placed;
  p.err = run.err;
  EXPECT_TRUE(run.grid || !run.surveyed) << "no grid for a good survey";
  p.console = run.console;
  p.cells = run.cells;
  p.not_placed = run.place.not_placed;
  p.beyond = run.place.beyond;
  p.segments = run.survey.kept.size();
  p.kept = static_cast<size_t>(std::count(run.survey.kept.begin(), run.survey.kept.end(), 1));
  if (text != nullptr) {
    std::vector<double> v;
    ScanNumbers(text->data(), text->data() + text->size(), [&](double x, const char*) { v.push_back(x); });
    p.reference.assign(p.cells.size(), fill);
    for (size_t k = 0; k + 2 < v.size(); k += 3) {
      int32_t i = FindLine(run.di.data(), static_cast<int32_t>(run.lines), v[k + 1]);
      int32_t j = FindColumn(run.dj.data(), static_cast<int32_t>(run.cols), v[k]);
      int64_t z = 0;
      EXPECT_TRUE(ScaleAltitude(v[k + 2], o.coef, &z));
      if (i >= 0 && j >= 0) p.reference[static_cast<size_t>(i * run.cols + j)] = static_cast<int32_t>(z);
    }
  }
  return p;
}

}  // namespace qrs::test_support
