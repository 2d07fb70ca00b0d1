// The units of the raster's values, by their answer at the unit menu:
// 0 metres, 1 decimetres, 2 centimetres, 3 millimetres. Any other answer
// stands for metres, as the menu has always taken a negative answer.
#pragma once

#include <cstdint>

namespace qrs {

struct Unit {
  const char* symbol;  // as --unit takes it: "m"
  const char* name;    // as the unit menu names it: "meters"
  double coef;         // the altitude scale factor: 1
};

// The units, in the order of the unit menu's answers 0 to 3.
inline constexpr Unit kUnits[] = {
    {"m", "meters", 1.0},
    {"dm", "decimeters", 10.0},
    {"cm", "centimeters", 100.0},
    {"mm", "millimeters", 1000.0},
};
inline constexpr int32_t kUnitCount = 4;

// The unit of an answer (metres for any answer but 1 to 3).
inline const Unit& UnitOf(int32_t escala) { return kUnits[escala >= 1 && escala < kUnitCount ? escala : 0]; }

// The unit as the unit menu names it ("meters", "decimeters", ...).
inline const char* UnitName(int32_t escala) { return UnitOf(escala).name; }

// The altitude scale factor: 1, 10, 100 or 1000.
inline double UnitCoef(int32_t escala) { return UnitOf(escala).coef; }

}  // namespace qrs
