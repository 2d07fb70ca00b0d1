#include "engine/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "points/memory_text.h"

namespace qrs {
namespace {

// The dialogue's answers given at once: a unit, and a partial file whose
// background is -1 m (so that empty cells show); the pixel size is the
// descriptor's alone.
class Answers : public FrontEnd {
 public:
  explicit Answers(int32_t unit) : unit_(unit) {}
  bool AskUnit(GridRule& rule, std::string*) override {
    rule.unit = unit_;
    return true;
  }
  bool AskPixelSize(std::string*) override { return true; }
  bool AskCoverage(const Extent&, GridRule& rule, std::string*) override {
    rule.empty = static_cast<int32_t>(-rule.coef);
    return true;
  }
  Progress* PassProgress() override { return nullptr; }
  void NotPlaced(int64_t records, int64_t) override { not_placed = records; }

  int64_t not_placed = 0;

 private:
  int32_t unit_;
};

// The grid as the conversion gives it, line after line, kept by Write.
class KeptGrid : public ResultSink {
 public:
  LinesFinal* LinesFinalTo(Grid&) override { return nullptr; }
  bool PassEnded(bool, std::string*) override { return true; }
  bool FillGaps(const ConvertedGrid&, std::string*) override { return true; }
  bool CellsDone(const Grid&) const override { return false; }
  bool Write(const ConvertedGrid& made, std::string*) override {
    const Grid& g = made.grid;
    lines = g.nb_lig, cols = g.nb_col;
    for (int64_t i = 0; i < lines; ++i) cells.insert(cells.end(), g.itab[i], g.itab[i] + cols);
    return true;
  }
  int64_t lines = 0, cols = 0;
  std::vector<int32_t> cells;
};

struct Converted {
  bool ok = false;
  std::string err;
  KeptGrid grid;
};

Converted ConvertText(const std::string& text, bool mapped, int threads, int32_t unit = 2, GridRule rule = {},
                      int64_t* not_placed = nullptr) {
  MemoryText memory(text, mapped);
  PointInput in{&memory, nullptr, "points.xyz"};
  Grid grid;
  Answers answers(unit);
  Converted r;
  r.ok = Convert(rule, grid, in, threads, answers, r.grid, &r.err);
  if (not_placed != nullptr) *not_placed = answers.not_placed;
  return r;
}

// Text in memory goes through every step of the engine: points of a 5 m
// lattice land in the cells of their nodes, the last record of a cell
// wins, altitudes are truncated in the unit, and the cell no record
// reaches holds the background.
TEST(Convert, TextInMemoryThroughEveryStep) {
  const std::string text =
      "100 110 1.239\n105 110 2.5\n110 110 3\n"
      "100 105 -0.15\n105 105 7\n105 105 8.999\n";
  for (bool mapped : {false, true}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(::testing::Message() << (mapped ? "mapped" : "read") << ", threads " << threads);
      Converted r = ConvertText(text, mapped, threads);
      ASSERT_TRUE(r.ok) << r.err;
      EXPECT_EQ(r.grid.lines, 2);
      EXPECT_EQ(r.grid.cols, 3);
      EXPECT_EQ(r.grid.cells, (std::vector<int32_t>{123, 250, 300, -14, 899, -100}));
    }
  }
}

// A grid of given edges, on a lattice of edges through its north-west
// corner: 2 m cells over [100, 106) x [100, 104), records on its east or
// north edge or beyond it placed nowhere, and each altitude rounded to the
// nearest centimetre of its exact value (0.125 m is 12.5 cm: 13; 520.51 m
// is a double just below it: 52051 rounded, 52050 truncated) or truncated.
TEST(Convert, GivenEdgesAndRoundingThroughEveryStep) {
  const std::string text =
      "100 103.99 0.125\n102 102 520.51\n105.99 100 -0.15\n101 101 2.675\n"
      "106 101 7\n103 104 7\n99.99 101 7\n";
  const struct {
    Rounding rounding;
    std::vector<int32_t> cells;
  } rows[] = {
      {Rounding::kNearest, {13, 52051, -100, 267, -100, -15}},
      {Rounding::kTruncate, {12, 52050, -100, 267, -100, -14}},
  };
  for (const auto& row : rows) {
    for (int threads : {1, 4}) {
      GridRule rule;
      rule.rounding = row.rounding;
      Binning& b = rule.binning;
      b.lattice = b.bounded = true;
      b.cell_size = 2.0;
      b.bounds = {100.0, 100.0, 106.0, 104.0};
      int64_t not_placed = -1;
      Converted r = ConvertText(text, true, threads, 2, rule, &not_placed);
      ASSERT_TRUE(r.ok) << r.err;
      EXPECT_EQ((std::vector<int64_t>{r.grid.lines, r.grid.cols}), (std::vector<int64_t>{2, 3}));
      EXPECT_EQ(r.grid.cells, row.cells);
      EXPECT_EQ(not_placed, 3);
    }
  }
  // On the lattice of centres through (0, 0), or of edges with a cell of
  // 4 m: the cells that meet the edges.
  const struct {
    bool align, align_edges;
    double cell;
    int64_t lines, cols;
  } lattices[] = {{true, false, 2.0, 3, 4}, {false, true, 4.0, 1, 2}, {false, true, 2.0, 2, 3}};
  for (const auto& l : lattices) {
    GridRule rule;
    Binning& b = rule.binning;
    b.lattice = b.bounded = true;
    b.align = l.align, b.align_edges = l.align_edges;
    b.cell_size = l.cell;
    b.bounds = {100.0, 100.0, 106.0, 104.0};
    Converted r = ConvertText(text, false, 2, 2, rule);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ((std::vector<int64_t>{r.grid.lines, r.grid.cols}), (std::vector<int64_t>{l.lines, l.cols}))
        << l.cell << (l.align ? " centres" : " edges");
  }
}

// A failure of a step is a value that names the text and the line.
TEST(Convert, FailuresNameTheTextAndLine) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"", "points.xyz: no record in the file"},
      {"1 2 3\n4 5 x\n", "points.xyz:2: not a number: \"x\""},
      {"1 2 3\n4 5\n", "points.xyz:2: incomplete record, 2 of 3 numbers: \"4 5\""},
      {"1 2 3e9\n", "points.xyz: the altitude 3000000000.000000 m does not fit in a 32-bit raster value in "
                    "centimeters"},
  };
  for (const Case& c : cases) {
    Converted r = ConvertText(c.text, false, 2);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.err, c.want);
    EXPECT_TRUE(r.grid.cells.empty());
  }
}

}  // namespace
}  // namespace qrs
