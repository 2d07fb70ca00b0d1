/*
 * Maps a unit menu answer to its name and factor per metre; answers outside 1 to 3, negatives
 * included, mean metres.
 */
#include "base/units.h"

namespace qrs {

const char* UnitName(int32_t escala) {
  switch (escala) {
    case 1: return "decimeters";
    case 2: return "centimeters";
    case 3: return "millimeters";
    default: return "meters";
  }
}

double UnitCoef(int32_t escala) {
  switch (escala) {
    case 1: return 10.0;
    case 2: return 100.0;
    case 3: return 1000.0;
    default: return 1.0;
  }
}

}  // namespace qrs
