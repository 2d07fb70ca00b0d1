/*
 * Floods inward from the four edges of the grid through cells that hold the empty value, marking
 * each one reached. The mask has to be taken before a fill, while the gaps still show; EmptyAgain
 * then undoes the fill where it is marked.
 */
#include "engine/border_gaps.h"

namespace qrs {

std::vector<uint8_t> BorderGaps(const Grid& grid, int32_t empty) {
  const int64_t lines = grid.nb_lig, cols = grid.nb_col;
  std::vector<uint8_t> mask(static_cast<size_t>(lines * cols), 0);
  std::vector<int64_t> todo;
  const auto reach = [&](int64_t i, int64_t j) {
    const int64_t k = i * cols + j;
    if (mask[static_cast<size_t>(k)] == 0 && grid.itab[i][j] == empty) {
      // Marked when pushed, not when popped, so that a cell enters the list once, even a corner
      // reached from two edges.
      mask[static_cast<size_t>(k)] = 1;
      todo.push_back(k);
    }
  };
  for (int64_t j = 0; j < cols; ++j) {
    reach(0, j);
    reach(lines - 1, j);
  }
  for (int64_t i = 0; i < lines; ++i) {
    reach(i, 0);
    reach(i, cols - 1);
  }
  while (!todo.empty()) {
    const int64_t k = todo.back();
    todo.pop_back();
    const int64_t i = k / cols, j = k % cols;
    if (i > 0) reach(i - 1, j);
    if (i + 1 < lines) reach(i + 1, j);
    if (j > 0) reach(i, j - 1);
    if (j + 1 < cols) reach(i, j + 1);
  }
  return mask;
}

void EmptyAgain(Grid& grid, const std::vector<uint8_t>& mask, int32_t empty) {
  for (int64_t i = 0; i < grid.nb_lig; ++i)
    for (int64_t j = 0; j < grid.nb_col; ++j)
      if (mask[static_cast<size_t>(i * grid.nb_col + j)] != 0) grid.itab[i][j] = empty;
}

}  // namespace qrs
