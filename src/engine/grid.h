// The grid in memory: its cells and the bounds of its lines and columns,
// made by the allocator module and released by it when the grid goes.
#pragma once

#include <cstdint>
#include <string>

#include "engine/geometry.h"

namespace qrs {

class Grid {
 public:
  Grid() = default;
  Grid(const Grid&) = delete;
  Grid& operator=(const Grid&) = delete;
  ~Grid();

  int64_t nb_lig = 0;        // lines, north to south
  int64_t nb_col = 0;        // columns, west to east
  int32_t** itab = nullptr;  // the cells, [line][column], the lines one after another from itab[0]
  double* di_max = nullptr;  // nb_lig + 1 line bounds, north to south
  double* dj_min = nullptr;  // nb_col + 1 column bounds, west to east
};

// Makes grid->itab, nb_lig x nb_col cells, zero-filled. Fails, naming
// `name` (the point file) and the size asked for, when the raster cannot
// hold it or the memory cannot be had; the memory available is checked
// before anything is allocated.
bool AllocateGrid(int64_t nb_lig, int64_t nb_col, const std::string& name, Grid* grid, std::string* err);

// Sets the cells of part `part` (0 to parts - 1) of `parts` of the grid to
// `value`, each part the cells of a run of whole pieces of 2 MiB of memory
// (from a multiple of 2 MiB to the next), so that threads setting the parts
// at once share no page table; with 0, which the cells hold already, only
// touches a cell of each page. Either way the system gives the part its
// pages now, to the thread that takes it, and not one page at a time to the
// threads of the second pass, all faulting the same region of the grid at
// once.
void PrepareCells(Grid& grid, int32_t value, size_t part, size_t parts);

// Gives the cells back (grid->itab becomes null), keeping the sizes and the
// bounds: for a grid whose cells are all written out and no longer read.
void ReleaseCells(Grid* grid);

// Lays out the bounds of the cells from the upper-left corner, one cell
// size apart, each bound accumulated from the one before it.
bool LayOutBounds(Grid& grid, Corner corner, const std::string& name, std::string* err);

}  // namespace qrs
