/*
 * Keeps a run of numbers, taken three at a time as records, either as 32-bit steps from a base per
 * column or as plain doubles, and finds each column's least and greatest value. The compact form
 * is used until AddDouble turns everything to doubles, and Clear brings it back. Bounds reads
 * whichever form is current; for steps it leaves the bulk to the lane functions and converts just
 * the final extremes to doubles.
 */
#include "points/kept_numbers.h"

#include <algorithm>

#include "points/byte_classes.h"  // QRS_BYTE_CLASSES_SSE2, <emmintrin.h>
#include "platform/platform.h"

namespace qrs {

namespace kept_detail {

// Widens the extremes already in least and most, so the caller must fill them first. Lane t takes
// s[t], s[t + 12] and so on.
void LaneExtremesPortable(const int32_t* s, size_t groups, int32_t least[12], int32_t most[12]) {
  for (size_t g = 0; g < groups; ++g, s += 12) {
    for (int t = 0; t < 12; ++t) {
      least[t] = std::min(least[t], s[t]);
      most[t] = std::max(most[t], s[t]);
    }
  }
}

void LaneExtremes(const int32_t* s, size_t groups, int32_t least[12], int32_t most[12]) {
#ifdef QRS_BYTE_CLASSES_SSE2
  // SSE2 has no 32-bit minimum or maximum: a comparison picks.
  auto pick = [](__m128i take, __m128i a, __m128i b) {
    // The comparison gives all ones or all zeros per lane, so each lane comes whole from a or from
    // b.
    return _mm_or_si128(_mm_and_si128(take, a), _mm_andnot_si128(take, b));
  };
  __m128i lo[3], hi[3];
  for (int j = 0; j < 3; ++j) {
    lo[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(least + 4 * j));
    hi[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(most + 4 * j));
  }
  for (size_t g = 0; g < groups; ++g, s += 12) {
    for (int j = 0; j < 3; ++j) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * j));
      lo[j] = pick(_mm_cmplt_epi32(v, lo[j]), v, lo[j]);
      hi[j] = pick(_mm_cmpgt_epi32(v, hi[j]), v, hi[j]);
    }
  }
  for (int j = 0; j < 3; ++j) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(least + 4 * j), lo[j]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(most + 4 * j), hi[j]);
  }
#else
  LaneExtremesPortable(s, groups, least, most);
#endif
}

}  // namespace kept_detail

void KeptNumbers::Reserve(size_t numbers) {
  if (compact_)
    steps_.reserve(numbers);
  else
    doubles_.reserve(numbers);
}

// Clearing the vectors keeps their capacity for reuse; ReleaseAll gives it back.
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
  // The blocks are handed over while the vectors still own them; the swaps below free them, so
  // this must come first.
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
    // Copied before the swap below drops the steps, and while compact_ still describes them.
    ForEach([&](double kept) { doubles_.push_back(kept); });
    decltype(steps_)().swap(steps_);
    compact_ = false;
  }
  doubles_.push_back(v);
}

// Widens lo and hi rather than setting them, so the caller supplies the starting values.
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
  kept_detail::LaneExtremes(s, n / kLanes, lane_least, lane_most);
  // The rest, fewer than twelve, goes to the first lanes: with n = 29, k starts at 24 and five
  // steps fall in lanes 0 to 4.
  size_t k = n / kLanes * kLanes;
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
  // With fewer than three numbers, a column without any still holds the starting extremes, which
  // must not reach lo and hi.
  for (size_t c = 0; c < 3 && c < n; ++c) {
    lo[c] = std::min(lo[c], Value(base_[c] + least[c]));
    hi[c] = std::max(hi[c], Value(base_[c] + most[c]));
  }
}

}  // namespace qrs
