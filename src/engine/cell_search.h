// The cells of the dialogue's grid: the line and the column whose bounds
// strictly enclose a point, found from the cell size and, when that guess
// is not the one, by a search of the bounds.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/geometry.h"

namespace qrs {

// The searches of the bounds that FindLine and FindColumn fall back on
// when the cell the spacing gives is not the one.
int32_t SearchLine(const double* di_max, int32_t nb_lig, double y);
int32_t SearchColumn(const double* dj_min, int32_t nb_col, double x);

// Where a record goes: the line and column whose bounds strictly enclose
// it, or -1 when there is none.
inline int32_t FindLine(const double* b, int32_t n, double y) {
  // b[0] >= b[1] >= ... >= b[n]; line i lies strictly between b[i] and b[i+1].
  double guess = (b[0] - y) * kInverseCellSize;
  if (guess >= 0.0 && guess < n) {
    auto i = static_cast<int32_t>(guess);
    if (y < b[i] && y > b[i + 1]) return i;
  }
  return SearchLine(b, n, y);
}

inline int32_t FindColumn(const double* b, int32_t n, double x) {
  // b[0] <= b[1] <= ... <= b[n]; column j lies strictly between b[j] and b[j+1].
  double guess = (x - b[0]) * kInverseCellSize;
  if (guess >= 0.0 && guess < n) {
    auto j = static_cast<int32_t>(guess);
    if (x > b[j] && x < b[j + 1]) return j;
  }
  return SearchColumn(b, n, x);
}

// The cells of the dialogue's grid (kCellSize metres, strictly between
// their bounds) found for numbers kept as thousandths of a metre
// (KeptNumbers), without dividing. The value of m thousandths,
// KeptNumbers::Value(m), grows with m, so a bound b divides the thousandths
// at two whole numbers: the least whose value is above b and the greatest
// whose value is below it. A cell holds the thousandths between those of
// its two bounds, compared as integers; a guess of the cell that proves
// wrong falls back on FindColumn or FindLine of the value.
class ThousandthsBounds {
 public:
  // For the n cells between bounds b[0..n] (kept, not copied): increasing,
  // as dj_min, for columns; decreasing, as di_max, for lines. False when a
  // bound lies too far from zero for its thousandths to be had exactly;
  // the bounds are then not to be used.
  bool Lay(const double* b, int32_t n, bool increasing);
  // The cell of the number of m thousandths: FindColumn (increasing) or
  // FindLine (decreasing) of KeptNumbers::Value(m).
  int32_t CellOf(int64_t m) const {
    // Thousandths from the first cell's edge; a cell is 5000 of them, and
    // (d * 858994) >> 32 is d / 5000 or one more below 2^31.
    const int64_t d = increasing_ ? m - from_[0] : to_[0] - m;
    if (static_cast<uint64_t>(d) < kGuessRange) {
      const auto k = static_cast<int32_t>((static_cast<uint64_t>(d) * 858994u) >> 32);
      if (k < n_ && from_[static_cast<size_t>(k)] <= m && m <= to_[static_cast<size_t>(k)]) return k;
    }
    return Search(m);
  }

 private:
  static constexpr uint64_t kGuessRange = uint64_t{1} << 31;
  int32_t Search(int64_t m) const;

  const double* b_ = nullptr;
  int32_t n_ = 0;
  bool increasing_ = true;
  std::vector<int64_t> from_, to_;  // cell k holds the thousandths from_[k] to to_[k]
};

}  // namespace qrs
