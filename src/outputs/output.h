// The result files: the raster (the grid, line by line from north to south,
// 32-bit little-endian cells), its descriptor (CR LF text), and an EHdr
// header beside the raster, so that GDAL and QGIS open it georeferenced.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/conversion.h"
#include "base/progress.h"

namespace qrs {

// Names the three result files from `base` (c:\images\F\O): base +
// "_lidar_m4.raw", ".txt" and ".hdr".
void SetResultNames(Conversion& c, const std::string& base);

// The final names of the files c.request asks for (SetResultNames first),
// in the order they are put in place: the last one tells a complete set.
std::vector<std::string> ResultNames(Conversion& c);

// The NODATA value every file declares: --nodata's, else the background of
// a file that does not cover the whole area; false when there is none.
bool DeclaredNodata(const Conversion& c, int32_t* value);

// Takes the result's lock, so that no other run writes it meanwhile, and
// creates the raster, descriptor and header beside their final names, under
// temporary names: nothing of an earlier result is touched until the new
// one is complete.
bool CreateOutputs(Conversion& c, std::string* err);

// The descriptor's text, with plain line feeds.
std::string DescriptorText(const Conversion& c);

// The EHdr header's text.
std::string HeaderText(const Conversion& c);

// Writes the GIS files asked for (gis.h), then the raster, the descriptor
// and the header, puts each on the disk, then gives them their final names,
// the header last, and releases the lock. A set whose header is missing or older than its raster is
// incomplete.
bool WriteOutputs(Conversion& c, std::string* err);

// The raster's lines written as the second pass makes them final, by a
// thread of its own, in blocks of about 8 MiB, while later lines are still
// being filled; c.raster_lines counts them, and WriteOutputs writes the
// rest. A second thread puts what was written on the disk (SyncData) while
// the next blocks are written, so that the raster's final flush waits only
// for what came after the pass. When no GIS file is made from the grid,
// nothing reads the lines once written, and that thread gives their memory
// back to the system before it puts them on the disk (the last ones once
// the writer stops). Made after CreateOutputs, with the grid laid out.
class RasterLines : public LinesFinal {
 public:
  explicit RasterLines(Conversion& c);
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

  Conversion& c_;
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

// Removes this run's temporary files and releases the lock; never touches a
// final name. A removal that fails is said in *err (appended on a line of
// its own).
void DiscardOutputs(Conversion& c, std::string* err);

}  // namespace qrs
