// The kept numbers of the segments placed, given back to the system in
// batches rather than a segment at a time.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "points/kept_numbers.h"

namespace qrs {

// Kept numbers placed are given back to the system in batches of about this
// many bytes (KeptRelease::Add).
inline constexpr size_t kLetGoBatchBytes = size_t{32} << 20;

// Gathers the kept numbers of segments placed and gives them back some
// kLetGoBatchBytes at a time, in one request (KeptNumbers::ReleaseAll):
// each request stops every core that runs the pass, once, and a request a
// segment took several times what giving back the pages themselves takes.
class KeptRelease {
 public:
  // Numbers no longer wanted; on any thread. The thread whose numbers
  // complete a batch gives the batch back.
  void Add(KeptNumbers* numbers);
  // Gives back what is gathered and not yet given back; on one thread, once
  // no other adds any more.
  void Rest();

 private:
  std::mutex mu_;                   // for the two below
  std::vector<KeptNumbers*> held_;  // kept numbers placed, to be given back
  size_t held_bytes_ = 0;           // the bytes they hold
};

}  // namespace qrs
