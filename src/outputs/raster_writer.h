// The raster file: the grid, line by line from north to south, 32-bit
// little-endian cells, written by threads of their own while the second
// pass goes on (RasterLines), and what is left once it is done
// (WriteRaster).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "base/progress.h"
#include "engine/grid.h"
#include "outputs/result_set.h"

namespace qrs {

// The raster's lines written as the second pass makes them final, by a
// thread of its own, in blocks of about 8 MiB, while later lines are still
// being filled; set.raster_lines counts them, and WriteOutputs writes the
// rest. A second thread puts what was written on the disk (SyncData) while
// the next blocks are written, so that the raster's final flush waits only
// for what came after the pass. When no GIS file is made from the grid,
// nothing reads the lines once written, and that thread gives their memory
// back to the system before it puts them on the disk (the last ones once
// the writer stops), having tallied them first when set.tally.wanted. When the system gives neither thread, every line is
// left to WriteRaster; without the second, nothing goes on the disk nor
// back to the system before the raster's Finish. Made after CreateOutputs,
// with the grid laid out.
class RasterLines : public LinesFinal {
 public:
  // The lines of `grid`, into set.raster.
  RasterLines(ResultSet& set, const Grid& grid);
  RasterLines(const RasterLines&) = delete;
  RasterLines& operator=(const RasterLines&) = delete;
  ~RasterLines() override;
  void Reached(int64_t lines) override;
  // Writes what is final and not written yet, and stops the thread; false,
  // with *err, when a write failed.
  bool Stop(std::string* err);

 private:
  void Write();
  void Flush();
  // Gives the memory of lines [from, to), written, back to the system: the
  // whole pages among them (DiscardMemory), which then read as zeros.
  void LetGoLines(int64_t from, int64_t to);

  ResultSet& set_;
  const Grid& grid_;
  const bool let_go_;  // lines written are given back (LetGoLines)
  std::mutex mu_;
  std::condition_variable wake_;    // the writer's: lines final, or stop
  std::condition_variable flush_;   // the flusher's: blocks written, or stop
  int64_t final_ = 0;    // lines final
  int64_t written_ = 0;  // lines written, of which the flusher has put on the disk
  int64_t flushed_ = 0;  // these
  int64_t let_go_to_ = 0;  // lines let go (LetGoLines), by the flusher alone
  bool stop_ = false;
  bool writer_done_ = false;
  std::string why_;    // why a write or a flush failed
  std::thread writer_;
  std::thread flusher_;
};

// Writes the lines of the grid not written as the second pass went (from
// set.raster_lines on), then finishes the raster file (on the disk, not yet
// under its final name).
bool WriteRaster(ResultSet& set, const Grid& grid, std::string* err);

}  // namespace qrs
