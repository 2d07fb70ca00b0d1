#include "engine/grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace qrs {
namespace {

// The threads that set the grid's parts at once must, between them, set
// every cell once, each part the cells of a run of whole 2 MiB pieces of
// memory in order (from a multiple of 2 MiB to the next), however many parts
// there are for the pieces.
TEST(Grid, PartsOfTheCellsCoverEveryCellOnceInWholePieces) {
  constexpr uintptr_t kPieceBytes = uintptr_t{2} << 20;
  struct Case {
    int64_t lines, cols;
    size_t parts;
  };
  const Case cases[] = {
      {7, 5, 1},  {7, 5, 3},  // within a piece, or across the edge of one
      {1153, 1000, 1}, {1153, 1000, 2}, {1153, 1000, 3}, {1153, 1000, 7},  // 2.2 pieces and more
      {1024, 512, 2},  // a piece's worth
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.lines) + " x " + std::to_string(k.cols) + " in " + std::to_string(k.parts));
    Grid grid;
    std::string err;
    ASSERT_TRUE(AllocateGrid(k.lines, k.cols, "grid", &grid, &err)) << err;
    for (size_t t = 0; t < k.parts; ++t) PrepareCells(grid, static_cast<int32_t>(t + 1), t, k.parts);
    const int32_t* cells = grid.itab[0];
    const int64_t n = k.lines * k.cols;
    int64_t wrong = 0, runs = 0;
    int32_t part = 0;
    for (int64_t i = 0; i < n; ++i) {
      if (cells[i] == 0) ++wrong;  // left out
      if (cells[i] != part) {
        // A new part starts: a later one, at the start of a piece (or of the block).
        if (cells[i] <= part || (i != 0 && reinterpret_cast<uintptr_t>(cells + i) % kPieceBytes != 0)) ++wrong;
        part = cells[i];
        ++runs;
      }
    }
    EXPECT_EQ(wrong, 0);
    // Each piece the block reaches into, whole or not, goes to one part, and
    // every part has a piece while there are enough.
    const uintptr_t first = reinterpret_cast<uintptr_t>(cells) / kPieceBytes;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(cells + n) - 1) / kPieceBytes;
    EXPECT_EQ(runs, std::min<int64_t>(static_cast<int64_t>(k.parts), static_cast<int64_t>(last - first + 1)));
  }
}

}  // namespace
}  // namespace qrs
