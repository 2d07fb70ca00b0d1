#include "engine/cell_writer.h"

#include "base/text_format.h"
#include "engine/float_cells.h"
#include "platform/platform.h"

namespace qrs {

bool CellWriter::Prepare(const std::string& name, std::string* err) {
  size_t cells = static_cast<size_t>(grid_.nb_lig) * static_cast<size_t>(grid_.nb_col);
  uint64_t bytes = 0;
  if (stat_ == Stat::kFirst || stat_ == Stat::kMin || stat_ == Stat::kMax)
    bytes = 8 * static_cast<uint64_t>(words_) * static_cast<uint64_t>(grid_.nb_lig);
  if (stat_ == Stat::kMean) bytes = 8 * static_cast<uint64_t>(cells);
  uint64_t available = AvailableMemoryBytes();
  if (bytes != 0 && available != 0 && bytes > available) {
    *err = name + ": the " + StatName(stat_) + " of every cell needs " + FormatD(static_cast<int64_t>(bytes >> 20)) +
           " MiB of memory beside the grid, and " + FormatD(static_cast<int64_t>(available >> 20)) +
           " MiB are available";
    return false;
  }
  if (stat_ == Stat::kMean) sums_.assign(cells, 0);
  if (bytes != 0 && stat_ != Stat::kMean) seen_.assign(words_ * static_cast<size_t>(grid_.nb_lig), 0);
  return true;
}

void CellWriter::FinishFloat(int64_t from, int64_t to, int32_t empty) {
  const int32_t empty_cell = FloatCell(NearestFloat(empty, float_mm_));
  for (int64_t i = from; i < to; ++i) {
    int32_t* row = grid_.itab[i];
    for (int64_t j = 0; j < grid_.nb_col; ++j) {
      int32_t& cell = row[j];
      if (stat_ == Stat::kMean) {
        int64_t sum = sums_[static_cast<size_t>(i * grid_.nb_col + j)];
        cell = cell == 0 ? empty_cell : FloatCell(NearestFloat(sum, cell * float_mm_));
      } else if (stat_ == Stat::kLast || Seen(i, j)) {
        cell = FloatCell(NearestFloat(cell, float_mm_));  // kLast: the empty ones hold `empty` already
      } else {
        cell = empty_cell;
      }
    }
  }
}

void CellWriter::Finish(int64_t from, int64_t to, int32_t empty) {
  if (float_mm_ != 0) return FinishFloat(from, to, empty);
  if (stat_ == Stat::kLast) return;
  for (int64_t i = from; i < to; ++i) {
    int32_t* row = grid_.itab[i];
    for (int64_t j = 0; j < grid_.nb_col; ++j) {
      if (stat_ == Stat::kCount) {
        if (row[j] == 0) row[j] = empty;
      } else if (stat_ == Stat::kMean) {
        int64_t sum = sums_[static_cast<size_t>(i * grid_.nb_col + j)];
        row[j] = row[j] == 0 ? empty : static_cast<int32_t>(RoundedMean(sum, row[j]));
      } else if (!Seen(i, j)) {
        row[j] = empty;
      }
    }
  }
}

}  // namespace qrs
