#include "points/kept_numbers.h"

#include <algorithm>

#include "platform/platform.h"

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

void KeptNumbers::ReleaseAll(KeptNumbers* const* numbers, size_t n) {
  std::vector<MemoryBlock> blocks;
  blocks.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    KeptNumbers& k = *numbers[i];
    if (k.steps_.capacity() > 0) blocks.push_back({k.steps_.data(), k.steps_.capacity() * sizeof(int32_t)});
    if (k.doubles_.capacity() > 0) blocks.push_back({k.doubles_.data(), k.doubles_.capacity() * sizeof(double)});
  }
  DiscardMemoryBlocks(blocks.data(), blocks.size());
  for (size_t i = 0; i < n; ++i) {
    KeptNumbers& k = *numbers[i];
    decltype(k.steps_)().swap(k.steps_);
    decltype(k.doubles_)().swap(k.doubles_);
    k.Clear();
  }
}

void KeptNumbers::AddDouble(double v) {
  if (compact_) {
    // The numbers so far, as doubles; the steps are let go.
    doubles_.reserve(steps_.capacity());
    ForEach([&](double kept) { doubles_.push_back(kept); });
    decltype(steps_)().swap(steps_);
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
  // Twelve lanes, four records a step; lane t holds column t % 3.
  constexpr int kLanes = 12;
  int32_t lane_least[kLanes], lane_most[kLanes];
  std::fill(lane_least, lane_least + kLanes, INT32_MAX);
  std::fill(lane_most, lane_most + kLanes, INT32_MIN);
  const int32_t* s = steps_.data();
  const size_t n = steps_.size();
  size_t k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    for (int t = 0; t < kLanes; ++t) {
      lane_least[t] = std::min(lane_least[t], s[k + t]);
      lane_most[t] = std::max(lane_most[t], s[k + t]);
    }
  }
  for (int t = 0; k < n; ++k, ++t) {
    lane_least[t] = std::min(lane_least[t], s[k]);
    lane_most[t] = std::max(lane_most[t], s[k]);
  }
  int32_t least[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
  int32_t most[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
  for (int t = 0; t < kLanes; ++t) {
    least[t % 3] = std::min(least[t % 3], lane_least[t]);
    most[t % 3] = std::max(most[t % 3], lane_most[t]);
  }
  for (size_t c = 0; c < 3 && c < n; ++c) {
    lo[c] = std::min(lo[c], Value(base_[c] + least[c]));
    hi[c] = std::max(hi[c], Value(base_[c] + most[c]));
  }
}

}  // namespace qrs
