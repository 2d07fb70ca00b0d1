// How the passes tell how far they have come. They never write to a stream:
// a front end turns what they report into console lines or a progress bar.
#pragma once

#include <cstdint>

namespace qrs {

class Progress {
 public:
  virtual ~Progress() = default;
  // Called in file order, from the thread that runs the pass, with the
  // records taken so far and the bytes of the file read up to them.
  virtual void Reached(int64_t records, int64_t bytes) = 0;
};

// Told on the thread that runs the second pass, as it goes, how many lines
// of the grid from the first hold their final values (the statistic's end
// applied to them), so that they can be written while later lines are
// still being filled.
class LinesFinal {
 public:
  virtual ~LinesFinal() = default;
  virtual void Reached(int64_t lines) = 0;
};

}  // namespace qrs
