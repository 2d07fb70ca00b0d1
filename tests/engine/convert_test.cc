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

Converted ConvertText(const std::string& text, bool mapped, int threads, int32_t unit = 2) {
  MemoryText memory(text, mapped);
  PointInput in{&memory, nullptr, "points.xyz"};
  GridRule rule;
  Grid grid;
  Answers answers(unit);
  Converted r;
  r.ok = Convert(rule, grid, in, threads, answers, r.grid, &r.err);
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
