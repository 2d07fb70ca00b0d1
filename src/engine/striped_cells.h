// The cells a segment leaves for after its merge, sorted by stripes of grid
// lines so that a thread of its own can write each stripe.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/cell_writer.h"

namespace qrs {

// A segment's cells, in file order, then sorted by stripes of grid lines
// with the file order kept within each stripe, so that each stripe can be
// written by a thread of its own.
class StripedCells {
 public:
  // Empty, for a segment whose lines fall in `stripes` stripes.
  void Reset(size_t stripes);
  void Add(size_t stripe, const Placement& p) {
    if (added_.empty())
      first_stripe_ = stripe;
    else if (stripe != first_stripe_)
      mixed_ = true;
    added_.push_back(p);
  }
  // Counting sort of what was added into its stripes, stripe_of(line)
  // giving a line's. A segment whose records all fall in one stripe (the
  // usual case for files in row order) needs none.
  template <class StripeOf>
  void Sort(StripeOf&& stripe_of) {
    cells_ = added_.data();
    if (!mixed_) {
      if (!added_.empty())
        for (size_t t = first_stripe_ + 1; t < begin_.size(); ++t) begin_[t] = added_.size();
      return;
    }
    for (const Placement& p : added_) ++begin_[stripe_of(p.line) + 1];
    for (size_t t = 1; t < begin_.size(); ++t) begin_[t] += begin_[t - 1];
    sorted_.resize(added_.size());
    std::vector<size_t> at(begin_.begin(), begin_.end() - 1);
    for (const Placement& p : added_) sorted_[at[stripe_of(p.line)]++] = p;
    cells_ = sorted_.data();
  }
  void Write(size_t stripe, CellWriter& writer) const {
    for (size_t k = begin_[stripe]; k < begin_[stripe + 1]; ++k) writer.Put(cells_[k]);
  }

 private:
  std::vector<Placement> added_, sorted_;
  std::vector<size_t> begin_;  // stripe t is cells_[begin_[t], begin_[t + 1])
  const Placement* cells_ = nullptr;
  size_t first_stripe_ = 0;
  bool mixed_ = false;
};

}  // namespace qrs
