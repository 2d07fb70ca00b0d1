// Records held in memory as doubles, X, Y, Z after one another, read by the
// passes as a point source of their own, with no text: segments of a fixed
// count of numbers (records straddle their edges), a record's position in
// messages being its number.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "points/record_points.h"

namespace qrs::test_support {

// The numbers, held before the source that reads them is made.
struct HeldNumbers {
  std::vector<double> held;
};

class MemoryRecords : private HeldNumbers, public RecordPoints {
 public:
  // `numbers`: X, Y, Z of each record in turn; segments of `per_segment`
  // numbers, read in pieces of seven numbers, so that records straddle
  // them too.
  MemoryRecords(std::vector<double> numbers, std::string name, int64_t per_segment)
      : HeldNumbers{std::move(numbers)}, RecordPoints(held, std::move(name), per_segment, 7) {}
};

}  // namespace qrs::test_support
