/*
 * Builds, fills and frees the memory of a grid: one block of cells and two vectors of bounds.
 * AllocateGrid must succeed first, since the other functions work from the sizes it stores.
 * PrepareCells can then run on several threads, one part each, because the parts do not overlap.
 * ReleaseCells may drop the cells early, and the destructor takes back what the grid still holds.
 */
#include "engine/grid.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "arrayutil.h"
#include "base/text_format.h"
#include "platform/platform.h"

namespace qrs {

namespace {

// Rounds up: 1 byte gives 1 MiB, and 1048577 bytes give 2 MiB.
std::string Mib(uint64_t bytes) { return FormatD(static_cast<int64_t>((bytes + (1u << 20) - 1) >> 20)) + " MiB"; }

}  // namespace

Grid::~Grid() {
  fribmatrice(itab);
  frdvecteur(di_max);
  frdvecteur(dj_min);
}

bool AllocateGrid(int64_t nb_lig, int64_t nb_col, const std::string& name, Grid* grid, std::string* err) {
  const std::string asked = "a grid of " + FormatD(nb_lig) + " lines and " + FormatD(nb_col) + " columns";
  constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max() - 1;  // bounds need one more
  // Past this check the casts to int32_t below hold, as do those of the counts plus one in
  // LayOutBounds.
  if (nb_lig < 1 || nb_col < 1 || nb_lig > kMaxCount || nb_col > kMaxCount) {
    *err = name + ": " + asked + " is beyond what the raster can hold";
    return false;
  }
  // Cells, row handles and the two bound vectors.
  uint64_t lig = static_cast<uint64_t>(nb_lig), col = static_cast<uint64_t>(nb_col);
  // Divides instead of multiplying, so that the test itself cannot wrap; col is at least 1 here.
  if (lig > std::numeric_limits<uint64_t>::max() / 4 / col ||
      4 * lig * col > static_cast<uint64_t>(std::numeric_limits<size_t>::max() / 2)) {
    *err = name + ": " + asked + " is beyond what this machine can address";
    return false;
  }
  uint64_t bytes = 4 * lig * col + sizeof(int32_t*) * lig + sizeof(double) * (lig + col + 2);
  uint64_t available = AvailableMemoryBytes();
  // A figure of 0 skips this check, leaving the allocation itself to fail.
  if (available != 0 && bytes > available) {
    *err = name + ": " + asked + " needs " + Mib(bytes) + " of memory, and " + Mib(available) + " are available";
    return false;
  }
  grid->itab = ibmatrice(static_cast<int32_t>(nb_col), static_cast<int32_t>(nb_lig));
  if (grid->itab == nullptr) {
    *err = name + ": " + asked + " needs " + Mib(bytes) + " of memory, which could not be had";
    return false;
  }
  // The sizes are set only once the cells exist, so a failed call leaves them as they were.
  grid->nb_lig = nb_lig;
  grid->nb_col = nb_col;
  return true;
}

void ReleaseCells(Grid* grid) {
  if (grid->itab != nullptr) {
    // A small grid may lie in a heap, which would keep its pages.
    const size_t cells = static_cast<size_t>(grid->nb_lig) * static_cast<size_t>(grid->nb_col);
    DiscardMemory(grid->itab[0], cells * sizeof(int32_t));
  }
  fribmatrice(grid->itab);
  grid->itab = nullptr;
}

void PrepareCells(Grid& grid, int32_t value, size_t part, size_t parts) {
  constexpr uint64_t kPieceBytes = uint64_t{2} << 20;
  constexpr uint64_t kPiece = kPieceBytes / sizeof(int32_t);  // cells
  constexpr uint64_t kPage = 4096 / sizeof(int32_t);
  int32_t* block = grid.itab[0];
  const uint64_t cells = static_cast<uint64_t>(grid.nb_lig) * static_cast<uint64_t>(grid.nb_col);
  // The pieces lie at whole multiples of 2 MiB in memory: the block starts
  // `head` cells into its first one.
  const uint64_t head = reinterpret_cast<uintptr_t>(block) % kPieceBytes / sizeof(int32_t);
  // With head 1000 and 1000000 cells there are 2 pieces: cell_at gives 0, 523288 and, cut to the
  // grid's end, 1000000.
  const uint64_t pieces = (head + cells + kPiece - 1) / kPiece;
  auto cell_at = [&](uint64_t piece) { return std::min(cells, std::max(head, piece * kPiece) - head); };
  // One part's end is the next one's start, so no cell is missed or set twice; with more parts
  // than pieces, some parts are empty.
  const uint64_t from = cell_at(pieces * part / parts);
  const uint64_t to = cell_at(pieces * (part + 1) / parts);
  if (value != 0) {
    std::fill(block + from, block + to, value);
    return;
  }
  // The volatile write keeps the compiler from dropping a store whose value is never used here.
  for (uint64_t k = from; k < to; k += kPage) *static_cast<volatile int32_t*>(block + k) = 0;
}

bool LayOutBounds(Grid& grid, Corner corner, const std::string& name, std::string* err) {
  grid.dj_min = dvecteur(static_cast<int32_t>(grid.nb_col + 1));
  grid.di_max = dvecteur(static_cast<int32_t>(grid.nb_lig + 1));
  // If one vector was made, it stays in the grid for the destructor to free.
  if (grid.dj_min == nullptr || grid.di_max == nullptr) {
    *err = name + ": no memory for the cell bounds of the grid";
    return false;
  }
  double y = corner.y_max;
  // Runs one past the last line: 2 lines from 102.5 give the bounds 102.5, 97.5 and 92.5.
  for (int64_t i = 0; i <= grid.nb_lig; ++i) {
    grid.di_max[i] = y;
    y = SubToDouble(y, kCellSize);
  }
  double x = corner.x_min;
  for (int64_t j = 0; j <= grid.nb_col; ++j) {
    grid.dj_min[j] = x;
    x = AddToDouble(x, kCellSize);
  }
  return true;
}

}  // namespace qrs
