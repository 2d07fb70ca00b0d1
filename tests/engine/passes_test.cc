#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/binning.h"
#include "engine/first_pass.h"
#include "points/number_scan.h"
#include "base/numeric.h"
#include "front_ends/report.h"
#include "engine/second_pass.h"
#include "points/segments.h"
#include "points/memory_records.h"
#include "support/awkward_text.h"
#include "support/pass_runner.h"
#include "support/temp_drive.h"
#include "base/text_source.h"

namespace qrs {
namespace {

using test_support::PassOptions;
using test_support::PassRun;
using test_support::RunPasses;
using test_support::AwkwardText;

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
Survey RunSurvey(const std::string& logical, int threads) {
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

TEST_F(PointFiles, ExtentIsTheTrueRangeOfTheRecords) {
  // All altitudes negative, and coordinates beyond 10000000.
  Survey s = RunSurvey(Write("neg", "12000000 20000000 -3.5\n12000005 20000010 -1.25\n"), 1);
  ASSERT_TRUE(s.ok) << s.err;
  EXPECT_EQ(s.records, 2);
  const double want[6] = {12000000, 12000005, 20000000, 20000010, -3.5, -1.25};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(s.ext[k], want[k]) << k;
  EXPECT_EQ(s.console, "");
}

TEST_F(PointFiles, ErrorsNameTheLineAndText) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"X Y Z\n", "c:\\images\\t\\e.xyz:1: not a number: \"X\""},
      {"1 2 3\n\n4 5 6\r\n7 8 9,\n", "c:\\images\\t\\e.xyz:4: not a number: \",\""},
      {"1 2\n3 4 5e400\n", "c:\\images\\t\\e.xyz:2: number beyond the range of a double: \"5e400\""},
      {"1 2 3\n4\n 5 \n\n", "c:\\images\\t\\e.xyz:2: incomplete record, 2 of 3 numbers: \"4 5\""},
      {"\x1a 1 2 3", "c:\\images\\t\\e.xyz: no record in the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Survey s = RunSurvey(Write("e", c.text), 1);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.err, c.message);
  }
}

struct Placed {
  bool ok;
  std::string err, console;
  std::vector<int32_t> cells;
  int64_t not_placed;
  std::vector<int32_t> reference;  // the cells from a reading of `text` in one piece
  size_t segments = 0, kept = 0;   // segments, and those read once
};

// Both passes over the file `logical`. When `text` (the file's content) is
// given, the grid is also filled from one scan of the whole text in memory,
// with the same bounds, to hold the segmented reading against.
Placed RunBothPasses(const std::string& logical, int threads, int32_t fill = 0, const std::string* text = nullptr,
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

// One thread and many must give the same console, grid and errors. The file
// is many segments long, more than some thread counts take in one wave, so
// records and CR LF pairs fall on the edges of segments and of waves.
TEST_F(PointFiles, ThreadsGiveTheSameResults) {
  std::string text = AwkwardText(1400000, 7);
  ASSERT_GT(text.size(), static_cast<size_t>(9 * kSegmentBytes));  // more segments than some thread counts
  std::string good = Write("big", text);
  Placed one = RunBothPasses(good, 1, -9999, &text);
  ASSERT_TRUE(one.ok) << one.err;
  EXPECT_TRUE(one.cells == one.reference);
  for (int threads : {2, 5, 16}) {
    SCOPED_TRACE(threads);
    Placed many = RunBothPasses(good, threads, -9999);
    ASSERT_TRUE(many.ok) << many.err;
    EXPECT_EQ(many.console, one.console);
    EXPECT_TRUE(many.cells == one.cells);
    EXPECT_EQ(many.not_placed, one.not_placed);
  }
  // The other ways of reading give the same, read twice and read once: the
  // file read by ReadAt where it would be mapped, and the scans' other
  // compilation where this CPU takes the AVX2 one.
  struct Way {
    const char* name;
    bool differs;
    void (*set)(bool);
  };
  const Way ways[] = {{"not mapped", true, SetFileMapping}, {"baseline scans", UseAvx2Scans(), SetAvx2Scans}};
  for (const Way& way : ways) {
    if (!way.differs) continue;
    way.set(false);
    for (int64_t keep : {int64_t{0}, int64_t{1} << 40}) {
      SCOPED_TRACE(::testing::Message() << way.name << ", keep " << keep);
      Placed other = RunBothPasses(good, 5, -9999, nullptr, keep);
      EXPECT_TRUE(other.ok) << other.err;
      EXPECT_EQ(other.console, one.console);
      EXPECT_TRUE(other.cells == one.cells);
    }
    way.set(true);
  }
  // Read once: the first pass keeps the numbers of every segment, or of as
  // many as a budget of about a quarter of them allows, for the second to
  // take.
  for (int64_t keep : {int64_t{1} << 40, static_cast<int64_t>(text.size() / 4)}) {
    for (int threads : {1, 5}) {
      SCOPED_TRACE(::testing::Message() << "keep " << keep << ", threads " << threads);
      Placed once = RunBothPasses(good, threads, -9999, nullptr, keep);
      ASSERT_TRUE(once.ok) << once.err;
      EXPECT_EQ(once.console, one.console);
      EXPECT_TRUE(once.cells == one.cells);
      EXPECT_EQ(once.not_placed, one.not_placed);
      if (keep == int64_t{1} << 40) {
        EXPECT_EQ(once.kept, once.segments);
      } else {
        EXPECT_GT(once.kept, 0u);
        EXPECT_LT(once.kept, once.segments);
      }
    }
  }
  EXPECT_NE(one.console.find("\trecord 1400000                \r    "), std::string::npos);

  // A Ctrl-Z ends the data, and a bad token late in the file is reported at
  // its line whatever the threads.
  std::string late_bad = text.substr(0, text.size() - 40000) + " 12,5 " + text.substr(text.size() - 40000);
  std::string cut = AwkwardText(700000, 7);  // about the first half of the records of `text`
  ASSERT_EQ(text.compare(0, cut.size(), cut), 0);
  size_t lines_before = static_cast<size_t>(std::count(late_bad.begin(), late_bad.end() - 40000 - 6, '\n'));
  std::string bad_name = Write("bad", late_bad);
  std::string z_name = Write("ctrlz", cut + "\x1a" + "garbage that is never read");
  std::string plain_name = Write("plain", cut);
  for (int threads : {1, 16}) {
    SCOPED_TRACE(threads);
    Survey bad = RunSurvey(bad_name, threads);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.err, bad_name + ":" + std::to_string(lines_before + 1) + ": not a number: \",5\"");  // 12 is a number
    Placed z = RunBothPasses(z_name, threads);
    Placed plain = RunBothPasses(plain_name, threads);
    ASSERT_TRUE(z.ok) << z.err;
    EXPECT_TRUE(z.cells == plain.cells);
    EXPECT_EQ(z.console, plain.console);
  }
}

#ifndef _WIN32
// A mapped file cut short while a segment of it is scanned: that segment
// fails with a message, as a segment that could not be read does, instead
// of a bus error or a result made from the zeros read in its place; the
// data ends there. Segments loaded after the cut read the file as it now
// is, by ReadAt.
TEST_F(PointFiles, AFileCutShortDuringAScanFailsItsSegment) {
  const std::string text = AwkwardText(150000, 3);
  ASSERT_GT(text.size(), static_cast<size_t>(3 * kSegmentBytes));
  class CutsTheFile : public SegmentPass {
   public:
    explicit CutsTheFile(std::string path) : path_(std::move(path)) {}
    void Scan(size_t, const Segment& s) override {
      if (s.index == 1) std::filesystem::resize_file(path_, kSegmentBytes + kSegmentBytes / 2);
      for (const char* p = s.first(); p < s.stop(); ++p) sum_ += static_cast<unsigned char>(*p);
    }
    Next Merge(size_t, const Segment& s) override {
      statuses.push_back(s.status);
      whys.push_back(s.why);
      return Next::kGoOn;
    }
    std::vector<Segment::Status> statuses;
    std::vector<std::string> whys;

   private:
    std::string path_;
    uint64_t sum_ = 0;
  };
  const std::string name = NativePath(Write("cut", text));
  InputFile f;
  std::string why;
  ASSERT_TRUE(f.Open(name, &why)) << why;
  int64_t size = 0;
  ASSERT_NE(f.Mapped(&size), nullptr);
  WorkerPool pool(1);
  CutsTheFile pass(name);
  EXPECT_TRUE(RunSegments(f, false, pool, std::numeric_limits<int64_t>::max(), pass));
  EXPECT_EQ(pass.statuses, (std::vector<Segment::Status>{Segment::Status::kOk, Segment::Status::kReadError}));
  ASSERT_EQ(pass.whys.size(), 2u);
  EXPECT_EQ(pass.whys[1], "part of it could no longer be read (was it cut short during the conversion?)");
  EXPECT_TRUE(f.CutShort());
  EXPECT_EQ(f.Mapped(&size), nullptr);  // read by ReadAt from now on

  // A survey of the file cut short since it was mapped reads it as it now
  // is: as a survey of the file opened anew and only read.
  SetFileMapping(false);
  InputFile now;
  ASSERT_TRUE(now.Open(name, &why)) << why;
  SetFileMapping(true);
  std::string err, err_now;
  SurveyResult r, r_now;
  bool ok = SurveyExtent(f, name, SurveyOptions(), pool, nullptr, &r, &err);
  EXPECT_EQ(ok, SurveyExtent(now, name, SurveyOptions(), pool, nullptr, &r_now, &err_now));
  EXPECT_EQ(err, err_now);
  EXPECT_EQ(r.records, r_now.records);
  EXPECT_GT(r.records, 0);
}
#endif

// Lines the second pass says are final, as it goes, are never written
// again: their cells then are those at the end, whatever the statistic and
// the threads. A file in row order has most of its lines said final as the
// pass goes.
TEST_F(PointFiles, LinesSaidFinalAreNotWrittenAgain) {
  std::mt19937_64 rng(5);
  std::vector<std::string> records;
  for (int line = 0; line < 300; ++line)  // north to south, four records a cell
    for (int k = 0; k < 4 * 240; ++k)
      records.push_back(std::to_string(500000 + 5 * (k % 240)) + " " + std::to_string(4102000 - 5 * line) + " " +
                        std::to_string(rng() % 90000) + "." + std::to_string(rng() % 100) + "\n");
  std::string rows;
  for (const std::string& r : records) rows += r;
  std::shuffle(records.begin(), records.end(), rng);
  std::string shuffled;
  for (const std::string& r : records) shuffled += r;
  ASSERT_GT(rows.size(), static_cast<size_t>(6 * kSegmentBytes));
  const std::string files[] = {Write("rows", rows), Write("shuffled", shuffled)};
  for (const std::string& name : files) {
    for (Stat stat : {Stat::kLast, Stat::kMean, Stat::kCount, Stat::kMin}) {
      for (int threads : {1, 3, 16}) {
        SCOPED_TRACE(::testing::Message() << name << ", " << StatName(stat) << ", threads " << threads);
        PassOptions o;
        o.threads = threads;
        o.stat = stat;
        o.lattice = Lattice{};
        o.fill = -7;
        o.watch_final_lines = true;
        PassRun run = RunPasses(name, o);
        ASSERT_TRUE(run.placed) << run.err;
        ASSERT_LE(run.final_lines, run.lines);
        size_t said = run.final_cells.size();
        ASSERT_EQ(said, static_cast<size_t>(run.final_lines * run.cols));
        EXPECT_TRUE(std::equal(run.final_cells.begin(), run.final_cells.end(), run.cells.begin()));
        o.watch_final_lines = false;
        EXPECT_TRUE(RunPasses(name, o).cells == run.cells);  // the same grid as when nothing is said
        if (name == files[0] && threads == 1) {
          EXPECT_GT(run.final_reports, 1);
          EXPECT_GT(run.final_lines, run.lines / 2);
        }
      }
    }
  }
}

// The file is cut into segments at white space after every kSegmentBytes;
// whatever stands at those places must read as it does in one piece.
TEST_F(PointFiles, SegmentEdgesReadAsOneText) {
  const std::string edges[] = {
      "5001\r00 4100\r005 12\r34\n",              // carriage returns inside numbers
      "500100 4100005 7.5\r\n\r\n",                // CR LF pairs
      "500010 4100010-1.5 500015\t4100015 3e1\n",  // numbers without white space between them
      "\r\r\r500020\r\r 4100020 77.25\r\n",       // carriage returns before numbers
      "\x1a",                                      // Ctrl-Z: the data ends here
  };
  for (const std::string& edge : edges) {
    for (int shift = -24; shift <= 4; shift += 4) {
      SCOPED_TRACE(::testing::Message() << "edge " << ::testing::PrintToString(edge) << " shift " << shift);
      std::string text;
      int k = 0;
      while (text.size() + 64 < static_cast<size_t>(kSegmentBytes)) {
        text += std::to_string(500000 + 5 * (k % 60)) + " " + std::to_string(4100000 + 5 * (k / 60 % 40)) + " " +
                std::to_string(k % 900) + ".5\n";
        ++k;
      }
      text.append(static_cast<size_t>(kSegmentBytes + shift) - text.size(), ' ');
      text += edge;
      text += AwkwardText(20000, static_cast<uint64_t>(shift + 30));
      // The data in one piece, to count the records against.
      std::string data = text.substr(0, std::min(text.find('\x1a'), text.size()));
      std::vector<double> v;
      ScanNumbers(data.data(), data.data() + data.size(), [&](double x, const char*) { v.push_back(x); });
      std::string name = Write("edge", text);
      ASSERT_EQ(v.size() % 3, 0u);
      Placed p = RunBothPasses(name, 4, 7, &data);
      ASSERT_TRUE(p.ok) << p.err;
      EXPECT_TRUE(p.cells == p.reference);
      EXPECT_NE(p.console.find("Total number of records : " + std::to_string(v.size() / 3) + " "),
                std::string::npos);
    }
  }
}

TEST_F(PointFiles, FileChangedBetweenThePasses) {
  struct Case {
    const char* second;
    const char* detail;
  };
  const Case cases[] = {
      {"0 0 1\n5 5 2\n", "(3 records at the first reading, 2 at the second)"},
      {"0 0 1\n5 5 2\n10 10 3\n5 5 1\n", "(3 records at the first reading, more at the second)"},
      {"0 0 1\n5 5 2\n10 10 3\n5\n", "(3 records at the first reading, 3 and a part at the second)"},
      {"0 0 1\n5 5 2\n10 10 9\n", "(a record lies outside the extent its first reading gave)"},
      {"0 0 1\n5 x 2\n10 10 3\n", "(c:\\images\\t\\c.xyz:2: not a number: \"x\")"},
      {"0 0 1\n5 5 3\n10 10 3\n", "(its text differs from byte 0 on)"},  // same length, same extent
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.second);
    std::string name = Write("c", "0 0 1\n5 5 2\n10 10 3\n");
    PassOptions o;
    o.coef = 1.0;
    o.between = [&] { Write("c", k.second); };
    PassRun run = RunPasses(name, o);
    ASSERT_TRUE(run.surveyed) << run.err;
    ASSERT_TRUE(run.grid);
    EXPECT_EQ(run.lines, 3);
    EXPECT_EQ(run.cols, 3);
    EXPECT_FALSE(run.placed);
    EXPECT_EQ(run.err, name + ": the input file changed during the conversion " + k.detail);
  }
}

// A pass may go on past a segment that could not be loaded: the data ends
// there, and RunSegments returns once it is merged.
TEST(SegmentRunner, TheDataEndsAtASegmentThatCouldNotBeLoaded) {
  class FailsFromTheSecondSegment : public TextSource {
   public:
    bool ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const override {
      *got = 0;
      if (offset >= kSegmentBytes) {
        *err = "no such sector";
        return false;
      }
      for (; *got < n; ++*got) buf[*got] = (offset + static_cast<int64_t>(*got)) % 8 == 7 ? '\n' : '1';
      return true;
    }
    bool Positional() const override { return true; }
  };
  class GoesOn : public SegmentPass {
   public:
    void Scan(size_t, const Segment&) override {}
    Next Merge(size_t, const Segment& s) override {
      statuses.push_back(s.status);
      return Next::kGoOn;
    }
    std::vector<Segment::Status> statuses;
  };
  FailsFromTheSecondSegment source;
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    GoesOn pass;
    EXPECT_TRUE(RunSegments(source, false, pool, std::numeric_limits<int64_t>::max(), pass));
    EXPECT_EQ(pass.statuses, (std::vector<Segment::Status>{Segment::Status::kOk, Segment::Status::kReadError}));
  }
}

// A file in row order, north to south, in bands of lines that each fill
// one segment, with the edges between segments placed by hand: a record cut
// after its X (so that its Y is the first number of the next segment),
// after its Y, or between records; the next band starting three lines
// further south (so that each segment alone reaches its lines) or on the
// line where the band before ended (so that two segments share it). Every
// cell takes thousands of records. Every statistic, at every thread count,
// must give what a plain reading of the records in file order gives.
TEST_F(PointFiles, RowOrderedFilesMatchAPlainReading) {
  enum Cut { kAfterX, kAfterY, kAfterZ };
  struct Edge {
    Cut cut;
    bool gap;  // the next band starts three lines further south
  };
  const Edge edges[] = {{kAfterX, true}, {kAfterY, true}, {kAfterZ, false}, {kAfterX, false},
                        {kAfterY, false}, {kAfterZ, true}};
  const int kLinesABand = 4, kColumns = 3;
  std::mt19937_64 rng(23);
  std::string text;
  struct Record {
    int64_t col, line, quarters;  // Z in quarters of a metre
  };
  std::vector<Record> records;
  int64_t line = 0;  // where the band being written starts
  auto number = [](int64_t v) { return std::to_string(v); };
  auto z_text = [](int64_t q) {
    char z[32];
    std::snprintf(z, sizeof z, "%.2f", static_cast<double>(q) / 4.0);
    return std::string(z);
  };
  auto x_text = [&](int64_t col) { return number(500000 + 5 * col); };
  auto y_text = [&](int64_t l) { return number(4100000 - 5 * l); };
  auto random_record = [&] {
    return Record{static_cast<int64_t>(rng() % kColumns), line + static_cast<int64_t>(rng() % kLinesABand),
                  static_cast<int64_t>(rng() % 40000) - 10000};
  };
  for (size_t b = 0; b <= std::size(edges); ++b) {
    const int64_t edge = static_cast<int64_t>(b + 1) * kSegmentBytes;
    const bool last_band = b == std::size(edges);
    // Whole records up to near the edge.
    while (static_cast<int64_t>(text.size()) + 64 < edge) {
      Record r = random_record();
      text += x_text(r.col) + (rng() % 2 ? " " : "\t") + y_text(r.line) + " " + z_text(r.quarters) + "\n";
      records.push_back(r);
    }
    if (last_band) break;
    const Edge& e = edges[b];
    Record across = random_record();  // the record the edge cuts
    int64_t next_line = line + kLinesABand - 1 + (e.gap ? 3 : 0);
    // Cut after X: its Y lies in the next band, a line the next segment
    // reaches first; otherwise it lies in this band.
    if (e.cut == kAfterX) across.line = next_line;
    std::string before = x_text(across.col), after = y_text(across.line) + " " + z_text(across.quarters) + "\n";
    if (e.cut == kAfterY) {
      before += " " + y_text(across.line);
      after = z_text(across.quarters) + "\n";
    } else if (e.cut == kAfterZ) {
      before += " " + y_text(across.line) + " " + z_text(across.quarters);
      after = "\n";
    }
    // White space up to the edge, less the numbers before it: the first
    // byte of the next segment is the blank after them.
    text.append(static_cast<size_t>(edge - static_cast<int64_t>(text.size() + before.size())), ' ');
    text += before;
    ASSERT_EQ(static_cast<int64_t>(text.size()), edge);
    text += " " + after;
    records.push_back(across);
    line = next_line;
  }
  const int64_t lines = line + kLinesABand;
  std::string name = Write("rows", text);

  // The plain reading, from the numbers as the text gives them back.
  std::vector<double> v;
  for (const char* p = text.c_str();;) {
    char* end = nullptr;
    double d = std::strtod(p, &end);
    if (end == p) break;
    v.push_back(d);
    p = end;
  }
  ASSERT_EQ(v.size(), 3 * records.size());
  std::vector<std::vector<int32_t>> in_cell(static_cast<size_t>(lines * kColumns));
  for (size_t k = 0; k < records.size(); ++k) {
    const Record& r = records[k];
    ASSERT_EQ(v[3 * k], 500000.0 + 5.0 * static_cast<double>(r.col));
    ASSERT_EQ(v[3 * k + 1], 4100000.0 - 5.0 * static_cast<double>(r.line));
    in_cell[static_cast<size_t>(r.line * kColumns + r.col)].push_back(static_cast<int32_t>(25 * r.quarters));
  }
  const int32_t empty = -7777;
  auto plain = [&](Stat stat) {
    std::vector<int32_t> want(in_cell.size(), empty);
    for (size_t c = 0; c < in_cell.size(); ++c) {
      const std::vector<int32_t>& z = in_cell[c];
      if (z.empty()) continue;
      int64_t sum = 0;
      for (int32_t x : z) sum += x;
      switch (stat) {
        case Stat::kLast: want[c] = z.back(); break;
        case Stat::kFirst: want[c] = z.front(); break;
        case Stat::kMin: want[c] = *std::min_element(z.begin(), z.end()); break;
        case Stat::kMax: want[c] = *std::max_element(z.begin(), z.end()); break;
        case Stat::kCount: want[c] = static_cast<int32_t>(z.size()); break;
        case Stat::kMean: want[c] = static_cast<int32_t>(RoundedMean(sum, static_cast<int64_t>(z.size()))); break;
      }
    }
    return want;
  };

  struct Case {
    Stat stat;
    bool lattice;  // half-open cells on the 5 m lattice; else the dialogue's grid
    int64_t keep_bytes;
    std::vector<int> threads;
  };
  const std::vector<int> all = {1, 2, 3, 7, 16};
  const Case cases[] = {
      {Stat::kLast, false, 0, all},         {Stat::kLast, false, int64_t{1} << 40, all},
      {Stat::kLast, true, 0, all},          {Stat::kFirst, true, 0, {2, 16}},
      {Stat::kMin, true, 0, {3, 16}},       {Stat::kMax, true, int64_t{1} << 40, {2, 7}},
      {Stat::kMean, true, 0, {3, 16}},      {Stat::kCount, true, 0, {2, 16}},
  };
  for (const Case& c : cases) {
    const std::vector<int32_t> want = plain(c.stat);
    for (int threads : c.threads) {
      SCOPED_TRACE(::testing::Message() << StatName(c.stat) << (c.lattice ? " on the lattice" : "") << ", keep "
                                        << c.keep_bytes << ", " << threads << " threads");
      PassOptions o;
      o.threads = threads;
      o.fill = empty;
      o.stat = c.stat;
      o.keep_bytes = c.keep_bytes;
      if (c.lattice) o.lattice = Lattice{5.0, 0.0, 0.0};
      PassRun run = RunPasses(name, o);
      ASSERT_TRUE(run.placed) << run.err;
      ASSERT_EQ(run.survey.segments.size(), std::size(edges) + 1);
      ASSERT_EQ(run.lines, lines);
      ASSERT_EQ(run.cols, kColumns);
      EXPECT_EQ(run.place.not_placed, 0);
      EXPECT_TRUE(run.cells == want);
      EXPECT_EQ(std::count(run.survey.kept.begin(), run.survey.kept.end(), 1),
                c.keep_bytes == 0 ? 0 : static_cast<std::ptrdiff_t>(run.survey.segments.size()));
      EXPECT_EQ(run.numbers_left, 0u) << "the numbers kept are let go as they are placed";
    }
  }
}

// Text held in memory, read at any offset by any thread.
// As a stream (not Positional), it counts the reads that began while
// another was under way.
class TextInMemory : public TextSource {
 public:
  explicit TextInMemory(std::string text, bool positional = true)
      : text_(std::move(text)), positional_(positional) {}
  bool ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string*) const override {
    if (reading_.fetch_add(1) != 0) overlapped_.fetch_add(1);
    size_t at = std::min(static_cast<size_t>(offset), text_.size());
    *got = std::min(n, text_.size() - at);
    std::memcpy(buf, text_.data() + at, *got);
    reading_.fetch_sub(1);
    return true;
  }
  bool Positional() const override { return positional_; }
  int overlapped() const { return overlapped_.load(); }

 private:
  std::string text_;
  bool positional_;
  mutable std::atomic<int> reading_{0}, overlapped_{0};
};

// A pass that fails at segment `at` in one of the ways a pass can: an
// exception in Scan, Merge or Help, or a Merge that says so. Its Merge
// reads the text, as a pass does for a message.
class FailingPass : public SegmentPass {
 public:
  enum How { kThrowInScan, kThrowInMerge, kThrowInHelp, kMergeFails };
  FailingPass(How how, int64_t at, const TextSource& text) : how_(how), at_(at), text_(text) {}

  void Scan(size_t, const Segment& s) override {
    if (how_ == kThrowInScan && s.index == at_) throw std::runtime_error("scan");
  }
  Next Merge(size_t, const Segment& s) override {
    char c;
    size_t got = 0;
    std::string why;
    text_.ReadAt(s.base, &c, 1, &got, &why);
    if (s.index == at_ && how_ == kThrowInMerge) throw std::runtime_error("merge");
    if (s.index == at_ && how_ == kMergeFails) return Next::kFail;
    merged_.store(s.index + 1);
    return Next::kGoOn;
  }
  bool Help() override {
    if (how_ == kThrowInHelp && merged_.load() > at_) throw std::runtime_error("help");
    return false;
  }
  int64_t merged() const { return merged_.load(); }

 private:
  const How how_;
  const int64_t at_;
  const TextSource& text_;
  std::atomic<int64_t> merged_{0};
};

// Whatever fails, in whichever segment, RunSegments comes back with it once
// every thread has stopped, and the pool works on; a stream is read by one
// thread at a time.
TEST(SegmentRunner, AFailureStopsEveryThread) {
  std::string text;
  while (text.size() < static_cast<size_t>(6 * kSegmentBytes)) text += "500000 4100000 12.5\n";
  const char* names[] = {"scan", "merge", "help", "failed merge"};
  for (bool positional : {true, false}) {
    TextInMemory source(text, positional);
    int64_t segments = 0;
    {
      WorkerPool pool(4);
      FailingPass whole(FailingPass::kMergeFails, -1, source);
      ASSERT_TRUE(RunSegments(source, false, pool, std::numeric_limits<int64_t>::max(), whole));
      segments = whole.merged();
      ASSERT_GE(segments, 6);
    }
    for (int threads : {1, 2, 3, 16}) {
      WorkerPool pool(threads);
      for (FailingPass::How how : {FailingPass::kThrowInScan, FailingPass::kThrowInMerge, FailingPass::kThrowInHelp,
                                   FailingPass::kMergeFails}) {
        for (int64_t at : {int64_t{0}, segments / 2, segments - 1}) {  // the first, one in the middle, the last
          SCOPED_TRACE(::testing::Message() << names[how] << " at " << at << ", " << threads << " threads"
                                            << (positional ? "" : ", stream"));
          FailingPass pass(how, at, source);
          std::string thrown;
          bool ok = true;
          try {
            ok = RunSegments(source, false, pool, std::numeric_limits<int64_t>::max(), pass);
          } catch (const std::runtime_error& e) {
            thrown = e.what();
          }
          if (how == FailingPass::kMergeFails) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(thrown, "");
          } else {
            EXPECT_EQ(thrown, names[how]);
          }
          std::atomic<int> jobs{0};
          pool.Run(8, [&](size_t) { jobs.fetch_add(1); });
          EXPECT_EQ(jobs.load(), 8);
        }
      }
    }
    if (!positional) {
      EXPECT_EQ(source.overlapped(), 0);
    }
  }
}

// Help that a pool thread takes after the first merge and holds until the
// calling thread, with every segment merged, has found it held and given up
// (as a pass does that skips work another thread holds): the help done must
// still cover every segment when RunSegments returns.
class HelpHeldAcrossTheLastMerge : public SegmentPass {
 public:
  explicit HelpHeldAcrossTheLastMerge(int64_t segments) : segments_(segments) {}

  void Scan(size_t, const Segment&) override {}
  Next Merge(size_t, const Segment& s) override {
    if (s.status != Segment::Status::kOk) return Next::kFail;
    std::unique_lock<std::mutex> lock(mu_);
    // The last merge waits for the pool thread to hold the help of the
    // segments before.
    if (s.index + 1 == segments_) changed_.wait(lock, [&] { return held_; });
    merged_ = s.index + 1;
    changed_.notify_all();
    return Next::kGoOn;
  }
  bool Help() override {
    std::unique_lock<std::mutex> lock(mu_);
    const bool caller = std::this_thread::get_id() == caller_;
    if (done_ == merged_) return false;
    if (busy_) {
      if (caller && merged_ == segments_) skipped_ = true;
      changed_.notify_all();
      return false;
    }
    if (caller && merged_ < segments_) return false;  // the pool thread takes this one
    const int64_t upto = merged_;
    busy_ = true;
    if (!caller && !held_) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return skipped_; });
    }
    done_ = upto;
    busy_ = false;
    return true;
  }

  int64_t done() const {
    std::lock_guard<std::mutex> lock(mu_);
    return done_;
  }
  bool skipped() const {
    std::lock_guard<std::mutex> lock(mu_);
    return skipped_;
  }

 private:
  const int64_t segments_;
  const std::thread::id caller_ = std::this_thread::get_id();
  mutable std::mutex mu_;
  std::condition_variable changed_;
  int64_t merged_ = 0, done_ = 0;  // segments merged, and those whose help is done
  bool busy_ = false, held_ = false, skipped_ = false;
};

TEST(SegmentRunner, HelpTakenBeforeTheLastMergeIsFinished) {
  std::string text;
  while (text.size() < static_cast<size_t>(2 * kSegmentBytes + kSegmentBytes / 2)) text += "500000 4100000 12.5\n";
  TextInMemory source(text);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    WorkerPool pool(2);
    ASSERT_EQ(pool.size(), 2);
    HelpHeldAcrossTheLastMerge pass(3);
    ASSERT_TRUE(RunSegments(source, false, pool, 3, pass));
    EXPECT_TRUE(pass.skipped());  // the calling thread found the help held
    EXPECT_EQ(pass.done(), 3);
  }
}

// Scanned runs once the merge may take its segment: a pass whose Scanned
// waits, on a pool thread, for the merge of that very segment still ends,
// with every segment scanned also Scanned, once (and those claimed past the
// end of the data, which no merge takes, too).
TEST(SegmentRunner, ScannedRunsOnceTheMergeMayTakeTheSegment) {
  class WaitsForItsMerge : public SegmentPass {
   public:
    void Scan(size_t, const Segment&) override {
      // The calling thread is slow, so that pool threads scan most segments.
      if (std::this_thread::get_id() == caller_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Next Merge(size_t, const Segment& s) override {
      std::lock_guard<std::mutex> lock(mu_);
      merged_ = s.index + 1;
      changed_.notify_all();
      return Next::kGoOn;
    }
    void Scanned(int64_t k) override {
      std::unique_lock<std::mutex> lock(mu_);
      if (k >= static_cast<int64_t>(scanned.size())) return;  // past the end
      ++scanned[static_cast<size_t>(k)];
      if (std::this_thread::get_id() == caller_) return;
      ++waited;
      if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return merged_ > k; })) ++timed_out;
    }
    std::vector<int> scanned = std::vector<int>(6, 0);
    int waited = 0, timed_out = 0;

   private:
    const std::thread::id caller_ = std::this_thread::get_id();
    std::mutex mu_;
    std::condition_variable changed_;
    int64_t merged_ = 0;
  };
  std::string text;
  while (text.size() < static_cast<size_t>(5 * kSegmentBytes + kSegmentBytes / 2)) text += "500000 4100000 12.5\n";
  TextInMemory source(text);
  int waited = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    WorkerPool pool(3);
    WaitsForItsMerge pass;
    ASSERT_TRUE(RunSegments(source, false, pool, std::numeric_limits<int64_t>::max(), pass));
    EXPECT_EQ(pass.scanned, std::vector<int>(6, 1));
    EXPECT_EQ(pass.timed_out, 0);
    waited += pass.waited;
  }
  EXPECT_GT(waited, 0);  // pool threads did wait in Scanned
}

// The mapped bytes of the segments merged are let go, each byte once, up to
// the end of the text, and never before every segment they belong to is
// merged, whichever thread lets them go.
TEST(SegmentRunner, MappedBytesAreLetGoOnceTheirSegmentsAreMerged) {
  class MappedText : public TextSource {
   public:
    explicit MappedText(std::string text) : text_(std::move(text)) {}
    bool ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string*) const override {
      size_t at = std::min(static_cast<size_t>(offset), text_.size());
      *got = std::min(n, text_.size() - at);
      std::memcpy(buf, text_.data() + at, *got);
      return true;
    }
    bool Positional() const override { return true; }
    const char* Mapped(int64_t* size) const override {
      *size = static_cast<int64_t>(text_.size());
      return text_.data();
    }
    void LetGo(int64_t offset, size_t n) const override {
      std::lock_guard<std::mutex> lock(mu_);
      ranges_.push_back({offset, offset + static_cast<int64_t>(n)});
      if (offset + static_cast<int64_t>(n) > merged.load() * kSegmentBytes) ++early_;
      let_go_to_ = std::max(let_go_to_, offset + static_cast<int64_t>(n));
    }
    // At a merge: how many segments merged before are not let go yet.
    void Merged(int64_t k) const {
      std::lock_guard<std::mutex> lock(mu_);
      most_behind_ = std::max(most_behind_, k - let_go_to_ / kSegmentBytes);
    }
    int64_t most_behind() const {
      std::lock_guard<std::mutex> lock(mu_);
      return most_behind_;
    }
    std::vector<std::pair<int64_t, int64_t>> ranges() const {
      std::lock_guard<std::mutex> lock(mu_);
      return ranges_;
    }
    int early() const {
      std::lock_guard<std::mutex> lock(mu_);
      return early_;
    }
    size_t size() const { return text_.size(); }
    mutable std::atomic<int64_t> merged{0};

   private:
    std::string text_;
    mutable std::mutex mu_;
    mutable std::vector<std::pair<int64_t, int64_t>> ranges_;
    mutable int early_ = 0;
    mutable int64_t let_go_to_ = 0, most_behind_ = 0;
  };
  class CountsMerges : public SegmentPass {
   public:
    explicit CountsMerges(const MappedText& text) : text_(text) {}
    void Scan(size_t, const Segment&) override {}
    Next Merge(size_t, const Segment& s) override {
      text_.Merged(s.index);
      text_.merged.store(s.index + 1);
      return Next::kGoOn;
    }

   private:
    const MappedText& text_;
  };
  std::string text;
  while (text.size() < static_cast<size_t>(20 * kSegmentBytes + kSegmentBytes / 3)) text += "500000 4100000 12.5\n";
  for (int threads : {1, 2, 5, 15}) {
    SCOPED_TRACE(threads);
    MappedText source(text);
    WorkerPool pool(threads);
    CountsMerges pass(source);
    ASSERT_TRUE(RunSegments(source, false, pool, std::numeric_limits<int64_t>::max(), pass));
    EXPECT_EQ(source.merged.load(), 21);
    EXPECT_EQ(source.early(), 0);
    std::vector<std::pair<int64_t, int64_t>> ranges = source.ranges();
    std::sort(ranges.begin(), ranges.end());
    ASSERT_FALSE(ranges.empty());
    int64_t covered = 0;
    for (const auto& [begin, end] : ranges) {
      EXPECT_EQ(begin, covered);
      covered = end;
    }
    EXPECT_GE(covered, static_cast<int64_t>(source.size()));
    // With one thread, the one that merges lets go as it goes: two segments
    // at a time.
    if (threads == 1) {
      EXPECT_LE(source.most_behind(), 2);
    }
  }
}

// The cell search must find what a scan of the bounds from the first finds.
TEST(CellSearch, MatchesALinearSearch) {
  std::mt19937_64 rng(42);
  for (double origin : {0.0, 97.5, 512345.67, 4123456.78, 9999997.5, -250.25}) {
    for (int32_t n : {1, 2, 3, 17, 400}) {
      std::vector<double> down(static_cast<size_t>(n) + 1), up(static_cast<size_t>(n) + 1);
      double b = origin;
      for (double& v : down) {
        v = b;
        b = SubToDouble(b, 5.0);
      }
      b = origin;
      for (double& v : up) {
        v = b;
        b = AddToDouble(b, 5.0);
      }
      auto linear_line = [&](double y) {
        for (int32_t i = 0; i < n; ++i)
          if (y < down[i] && y > down[i + 1]) return i;
        return -1;
      };
      auto linear_column = [&](double x) {
        for (int32_t j = 0; j < n; ++j)
          if (x > up[j] && x < up[j + 1]) return j;
        return -1;
      };
      std::vector<double> probes;
      for (double v : down) probes.insert(probes.end(), {v, std::nextafter(v, 1e300), std::nextafter(v, -1e300)});
      for (double v : up) probes.insert(probes.end(), {v, std::nextafter(v, 1e300), std::nextafter(v, -1e300)});
      std::uniform_real_distribution<double> spread(-5.0 * n - 20, 5.0 * n + 20);
      for (int k = 0; k < 2000; ++k) {
        double v = origin + spread(rng);
        probes.push_back(v);
        probes.push_back(std::round(v / 2.5) * 2.5 + origin - std::floor(origin));
      }
      for (double p : probes) {
        ASSERT_EQ(FindLine(down.data(), n, p), linear_line(p)) << origin << " " << n << " " << p;
        ASSERT_EQ(FindColumn(up.data(), n, p), linear_column(p)) << origin << " " << n << " " << p;
      }
    }
  }
}

// Records in memory as doubles and the text of a point file with the same
// records, made alike: `records` records whose numbers have three decimals,
// negative altitudes among them.
void SameRecords(int records, std::vector<double>* numbers, std::string* text) {
  std::mt19937_64 rng(11);
  char buf[64];
  for (int i = 0; i < records; ++i) {
    const int64_t m[3] = {500000000 + static_cast<int64_t>(rng() % 200000),
                          4100000000 + static_cast<int64_t>(rng() % 150000),
                          -20000 + static_cast<int64_t>(rng() % 900000)};
    for (int k = 0; k < 3; ++k) {
      const double v = static_cast<double>(m[k]) / 1000.0;
      numbers->push_back(v);
      std::snprintf(buf, sizeof buf, "%.3f%c", v, k == 2 ? '\n' : ' ');
      *text += buf;
    }
  }
}

// The passes know the file they read by its point source alone: records
// given as doubles, with no text, give the extent, the count and the cells
// that the same records written as text give, whatever the segments cut
// (records straddle their edges), the threads, the numbers kept between
// the passes or the binning.
TEST(PointSources, RecordsInMemoryGiveTheCellsOfTheirText) {
  std::vector<double> numbers;
  std::string text;
  SameRecords(30000, &numbers, &text);
  test_support::MemoryRecords records(numbers, "records", 1000);
  for (bool lattice : {false, true}) {
    for (int threads : {1, 4}) {
      for (int64_t keep : {int64_t{0}, int64_t{1} << 30}) {
        SCOPED_TRACE(testing::Message() << "lattice " << lattice << ", threads " << threads << ", keep " << keep);
        PassOptions o;
        o.threads = threads;
        o.keep_bytes = keep;
        o.fill = -9999;
        if (lattice) {
          o.lattice = Lattice{};
          o.stat = Stat::kMean;
        }
        PassRun from_text = test_support::RunPassesOnText(text, "records", false, o);
        PassRun from_records = test_support::RunPassesOnPoints(records, o);
        ASSERT_TRUE(from_text.placed) << from_text.err;
        ASSERT_TRUE(from_records.placed) << from_records.err;
        EXPECT_EQ(from_records.survey.records, 30000);
        EXPECT_EQ(from_records.survey.records, from_text.survey.records);
        EXPECT_EQ(from_records.survey.segments.size(), 90u);
        const Extent& a = from_records.survey.extent;
        const Extent& b = from_text.survey.extent;
        EXPECT_EQ(std::vector<double>({a.Xmin, a.Xmax, a.Ymin, a.Ymax, a.Zmin, a.Zmax}),
                  std::vector<double>({b.Xmin, b.Xmax, b.Ymin, b.Ymax, b.Zmin, b.Zmax}));
        EXPECT_LT(a.Zmin, 0.0);
        EXPECT_EQ(from_records.lines, from_text.lines);
        EXPECT_EQ(from_records.cols, from_text.cols);
        EXPECT_EQ(from_records.place.records, 30000);
        EXPECT_EQ(from_records.place.not_placed, from_text.place.not_placed);
        EXPECT_EQ(from_records.di, from_text.di);
        EXPECT_EQ(from_records.dj, from_text.dj);
        ASSERT_FALSE(from_records.cells.empty());
        EXPECT_NE(std::count(from_records.cells.begin(), from_records.cells.end(), -9999),
                  static_cast<std::ptrdiff_t>(from_records.cells.size()));
        EXPECT_EQ(from_records.cells, from_text.cells);
      }
    }
  }
}

// A source's faults are told in its own words: the passes leave the
// message to it.
TEST(PointSources, TheSourceSaysWhereARecordIsIncomplete) {
  std::vector<double> numbers;
  std::string text;
  SameRecords(2000, &numbers, &text);
  numbers.push_back(500000.5);
  test_support::MemoryRecords records(numbers, "records", 1000);
  PassRun run = test_support::RunPassesOnPoints(records, PassOptions());
  EXPECT_FALSE(run.surveyed);
  EXPECT_EQ(run.err, "records: record 2001: incomplete record, 1 of 3 numbers");
  test_support::MemoryRecords none({}, "none", 1000);
  run = test_support::RunPassesOnPoints(none, PassOptions());
  EXPECT_FALSE(run.surveyed);
  EXPECT_EQ(run.err, "none: no record in the file");
}

}  // namespace
}  // namespace qrs
