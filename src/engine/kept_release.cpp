/*
 * Gathers numbers under a mutex and gives each full batch back after unlocking, so other threads
 * can keep adding meanwhile.
 */
#include "engine/kept_release.h"

namespace qrs {

void KeptRelease::Add(KeptNumbers* numbers) {
  std::vector<KeptNumbers*> batch;
  {
    std::lock_guard<std::mutex> lock(mu_);
    held_.push_back(numbers);
    held_bytes_ += numbers->held_bytes();
    if (held_bytes_ < kLetGoBatchBytes) return;
    // The swap leaves held_ empty for the next batch.
    batch.swap(held_);
    held_bytes_ = 0;
  }
  KeptNumbers::ReleaseAll(batch.data(), batch.size());
}

void KeptRelease::Rest() {
  KeptNumbers::ReleaseAll(held_.data(), held_.size());
  held_.clear();
  held_bytes_ = 0;
}

}  // namespace qrs
