// Float32 cells: the grid's cells made IEEE single-precision values in the
// unit asked, from the whole millimetres the engine works in, each the
// float nearest to the cell's exact value.
#pragma once

#include <bit>
#include <cstdint>

namespace qrs {

// The float nearest to num / den (ties to the even one), for |num| below
// 2^53 and 0 < den below 2^29, where every step is exact; beyond, within
// a step of it.
float NearestFloat(int64_t num, int64_t den);

// The float's bits, as a cell of the grid holds them.
inline int32_t FloatCell(float f) { return std::bit_cast<int32_t>(f); }
inline float CellFloat(int32_t cell) { return std::bit_cast<float>(cell); }

// Millimetres a cell of unit `unit` (0 m, 1 dm, 2 cm, 3 mm): 1000, 100,
// 10 or 1.
inline int64_t MillimetresAUnit(int32_t unit) {
  return unit == 1 ? 100 : unit == 2 ? 10 : unit == 3 ? 1 : 1000;
}

}  // namespace qrs
