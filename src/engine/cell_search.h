// The cells of the dialogue's grid: the line and the column whose bounds
// strictly enclose a point, found from the cell size and, when that guess
// is not the one, by a search of the bounds.
#pragma once

#include <cstdint>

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

}  // namespace qrs
