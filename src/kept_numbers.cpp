#include "kept_numbers.h"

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

}  // namespace qrs
