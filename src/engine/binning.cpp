/*
 * Translates statistics to and from their names and computes a cell's value from its integers.
 * OrderStatistic selects without sorting fully, and hands the two middle values of an even count
 * to RoundedMean, so that medians round as means do.
 */
#include "engine/binning.h"

#include <algorithm>

namespace qrs {

namespace {

// Indexed by the value of Stat, so the order must stay that of the enumeration.
const char* const kStatNames[] = {"last",  "first",  "min", "max",    "mean",   "count",
                                  "range", "median", "pNN", "stddev", "density"};
constexpr int kStats = sizeof(kStatNames) / sizeof(kStatNames[0]);

}  // namespace

const char* StatName(Stat s) { return kStatNames[static_cast<int>(s)]; }

bool ParseStat(const std::string& name, Stat* s, int* percent) {
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'p' &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    int p = std::stoi(name.substr(1));
    if (p < 1 || p > 99) return false;
    *s = Stat::kPercentile;
    if (percent != nullptr) *percent = p;
    return true;
  }
  // The table's pNN is passed over, as it carries no percentage.
  for (int k = 0; k < kStats; ++k)
    if (k != static_cast<int>(Stat::kPercentile) && name == kStatNames[k]) {
      *s = static_cast<Stat>(k);
      return true;
    }
  return false;
}

int64_t RoundedMean(int64_t sum, int64_t count) {
  // |sum| / count rounded half up, in integers: (2 |sum| + count) / (2 count).
  uint64_t mag = sum < 0 ? 0 - static_cast<uint64_t>(sum) : static_cast<uint64_t>(sum);
  uint64_t c = static_cast<uint64_t>(count);
  // For sum -7 and count 2, (14 + 2) / 4 gives 4, and the sign put back makes it -4.
  uint64_t q = (2 * mag + c) / (2 * c);
  return sum < 0 ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

int64_t OrderStatistic(Stat s, int percent, int32_t* v, size_t n) {
  int32_t* end = v + n;
  switch (s) {
    case Stat::kMin: return *std::min_element(v, end);
    case Stat::kMax: return *std::max_element(v, end);
    case Stat::kRange: {
      auto [lo, hi] = std::minmax_element(v, end);
      // Widened before subtracting, because the difference of two 32-bit values can exceed 32
      // bits.
      return static_cast<int64_t>(*hi) - *lo;
    }
    case Stat::kMedian: {
      int32_t* mid = v + n / 2;
      std::nth_element(v, mid, end);
      if (n % 2 == 1) return *mid;
      // The lower middle value is the highest of those below it.
      int64_t lower = *std::max_element(v, mid);
      return RoundedMean(lower + *mid, 2);
    }
    case Stat::kPercentile: {
      // Nearest rank: the smallest value with at least P% of them at or below it.
      size_t rank = (static_cast<size_t>(percent) * n + 99) / 100;
      if (rank == 0) rank = 1;
      int32_t* at = v + (rank - 1);
      std::nth_element(v, at, end);
      return *at;
    }
    default: return static_cast<int64_t>(n);
  }
}

}  // namespace qrs
