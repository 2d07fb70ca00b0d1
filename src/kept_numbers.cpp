#include "kept_numbers.h"

#include <algorithm>

namespace qrs {

void KeptNumbers::Reserve(size_t numbers) {
  if (compact_)
    steps_.reserve(numbers);
  else
    doubles_.reserve(numbers);
}

void KeptNumbers::Clear() {
  compact_ = true;
  column_ = 0;
  steps_.clear();
  doubles_.clear();
}

void KeptNumbers::AddDouble(double v) {
  if (compact_) {
    // The numbers so far, as doubles; the steps are let go.
    doubles_.reserve(steps_.capacity());
    ForEach([&](double kept) { doubles_.push_back(kept); });
    std::vector<int32_t>().swap(steps_);
    compact_ = false;
  }
  doubles_.push_back(v);
}

void KeptNumbers::Bounds(double lo[3], double hi[3]) const {
  if (!compact_) {
    int c = 0;
    for (double v : doubles_) {
      if (v < lo[c]) lo[c] = v;
      if (v > hi[c]) hi[c] = v;
      c = c == 2 ? 0 : c + 1;
    }
    return;
  }
  // The steps of a column are in the order of their values, and the only
  // zero kept compact is +0 (-0 turns the segment to doubles): the extremes
  // of the steps give the extremes of the numbers.
  int32_t least[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
  int32_t most[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
  const int32_t* s = steps_.data();
  const size_t n = steps_.size();
  size_t k = 0;
  for (; k + 3 <= n; k += 3) {
    for (int c = 0; c < 3; ++c) {
      least[c] = std::min(least[c], s[k + c]);
      most[c] = std::max(most[c], s[k + c]);
    }
  }
  for (int c = 0; k < n; ++k, ++c) {
    least[c] = std::min(least[c], s[k]);
    most[c] = std::max(most[c], s[k]);
  }
  for (size_t c = 0; c < 3 && c < n; ++c) {
    lo[c] = std::min(lo[c], Value(base_[c] + least[c]));
    hi[c] = std::max(hi[c], Value(base_[c] + most[c]));
  }
}

}  // namespace qrs
