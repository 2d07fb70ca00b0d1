/*
 * Converts statistics to and from their names and does the integer rounding behind the mean.
 */
#include "engine/binning.h"

namespace qrs {

namespace {

// Must keep the order of enum Stat: both functions below use the position as the enum's value.
const char* const kStatNames[] = {"last", "first", "min", "max", "mean", "count"};

}  // namespace

const char* StatName(Stat s) { return kStatNames[static_cast<int>(s)]; }

bool ParseStat(const std::string& name, Stat* s) {
  for (int k = 0; k < 6; ++k)
    if (name == kStatNames[k]) {
      *s = static_cast<Stat>(k);
      return true;
    }
  return false;
}

int64_t RoundedMean(int64_t sum, int64_t count) {
  // |sum| / count rounded half up, in integers: (2 |sum| + count) / (2 count).
  uint64_t mag = sum < 0 ? 0 - static_cast<uint64_t>(sum) : static_cast<uint64_t>(sum);
  uint64_t c = static_cast<uint64_t>(count);
  // count must not be zero. Sum -7 over 2 gives (14 + 2) / 4 = 4, returned as -4.
  uint64_t q = (2 * mag + c) / (2 * c);
  return sum < 0 ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

}  // namespace qrs
