// The units of the raster's values, by their answer at the unit menu:
// 0 metres, 1 decimetres, 2 centimetres, 3 millimetres. Any other answer
// stands for metres, as the menu has always taken a negative answer.
#pragma once

#include <cstdint>

namespace qrs {

// The unit as the unit menu names it ("meters", "decimeters", ...).
const char* UnitName(int32_t escala);

// The altitude scale factor: 1, 10, 100 or 1000.
double UnitCoef(int32_t escala);

}  // namespace qrs
