#include "outputs/raster_writer.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "base/byte_order.h"
#include "base/text_format.h"
#include "platform/platform.h"

namespace qrs {

namespace {

// The raster goes out in blocks of whole lines of about this size.
constexpr size_t kRasterBlockBytes = size_t{8} << 20;

// Writes lines [from, to) of the grid to the raster file, in blocks.
bool WriteRasterLines(ResultSet& set, const Grid& g, int64_t from, int64_t to, std::string* why) {
  const size_t line_bytes = static_cast<size_t>(g.nb_col) * 4;
  const size_t lines_a_block = std::max<size_t>(1, kRasterBlockBytes / line_bytes);
  // The lines lie one after another in memory: on a little-endian machine
  // the cells are the file's bytes already, and are written as they stand.
  constexpr bool kAsStored = std::endian::native == std::endian::little;
  std::vector<char> block(kAsStored ? 0 : line_bytes * std::min<size_t>(lines_a_block, static_cast<size_t>(to - from)));
  for (int64_t i = from; i < to;) {
    const char* data = kAsStored ? reinterpret_cast<const char*>(g.itab[i]) : block.data();
    size_t filled = 0;
    for (size_t k = 0; k < lines_a_block && i < to; ++k, ++i) {
      if (!kAsStored) {
        const int32_t* row = g.itab[i];
        char* out = block.data() + filled;
        for (int64_t j = 0; j < g.nb_col; ++j) StoreLE32(out + static_cast<size_t>(j) * 4, row[j]);
      }
      filled += line_bytes;
    }
    if (!set.raster.Write(data, filled, why)) return false;
  }
  return true;
}

// Before the first line is written: the raster file takes its size at
// once where that is cheaper (OutputFile::Reserve).
void ReserveRaster(ResultSet& set, const Grid& grid) {
  if (set.raster_lines == 0) set.raster.Reserve(grid.nb_lig * grid.nb_col * 4);
}

}  // namespace

bool WriteRaster(ResultSet& set, const Grid& grid, std::string* err) {
  std::string why;
  ReserveRaster(set, grid);
  if (!WriteRasterLines(set, grid, set.raster_lines, grid.nb_lig, &why) || !set.raster.Finish(&why)) {
    *err = Shown(set.raster_name) + ": cannot write the raster file: " + why;
    return false;
  }
  set.raster_lines = grid.nb_lig;
  return true;
}

RasterLines::RasterLines(ResultSet& set, const Grid& grid)
    : set_(set), grid_(grid), let_go_(!MakesGisFiles(set.request)) {
  // A thread the system does not give (EAGAIN) leaves its work to others:
  // with no writer, every line is written once the pass is done
  // (WriteRaster); with no flusher, the writer's blocks go on the disk with
  // the raster's Finish, and their memory goes back with the grid's.
  try {
    writer_ = std::thread([this] { Write(); });
  } catch (...) {
    return;
  }
  try {
    flusher_ = std::thread([this] { Flush(); });
  } catch (...) {
  }
}

RasterLines::~RasterLines() {
  std::string ignored;
  Stop(&ignored);
}

void RasterLines::Reached(int64_t lines) {
  std::lock_guard<std::mutex> lock(mu_);
  final_ = lines;
  wake_.notify_one();
}

void RasterLines::Write() {
  const size_t line_bytes = static_cast<size_t>(grid_.nb_col) * 4;
  // While the grid is made ready and the pass makes the first lines final.
  ReserveRaster(set_, grid_);
  const int64_t lines_a_block = static_cast<int64_t>(std::max<size_t>(1, kRasterBlockBytes / line_bytes));
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // A block at a time, and what is left when the pass is done.
    const int64_t wanted = set_.raster_lines == 0 ? std::max<int64_t>(1, lines_a_block / 8) : lines_a_block;
    wake_.wait(lock, [&] { return stop_ || !why_.empty() || final_ - set_.raster_lines >= wanted; });
    int64_t to = stop_ ? final_ : std::min(final_, set_.raster_lines + lines_a_block);
    if (to == set_.raster_lines || !why_.empty()) break;  // stopped, all written; or failed
    lock.unlock();
    std::string why;
    bool ok = WriteRasterLines(set_, grid_, set_.raster_lines, to, &why);
    lock.lock();
    if (!ok) {
      why_ = why;
      break;
    }
    set_.raster_lines = to;
    written_ = to;
    flush_.notify_one();
  }
  writer_done_ = true;
  flush_.notify_one();
}

void RasterLines::LetGoLines(int64_t from, int64_t to) {
  const size_t line_bytes = static_cast<size_t>(grid_.nb_col) * sizeof(int32_t);
  DiscardMemory(grid_.itab[from], static_cast<size_t>(to - from) * line_bytes);
}

void RasterLines::Flush() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    flush_.wait(lock, [&] { return writer_done_ || written_ > flushed_; });
    if (!why_.empty()) return;
    const int64_t to = written_;
    const bool done = writer_done_;
    lock.unlock();
    // The lines written are let go here, while the writer writes the next;
    // the last ones once it is done.
    if (let_go_ && to > let_go_to_) {
      if (set_.tally.wanted) TallyLines(grid_, to, &set_.tally);  // while they can be read
      LetGoLines(let_go_to_, to);
      let_go_to_ = to;
    }
    // The raster's own Finish flushes what the writer leaves once stopped.
    if (done) return;
    std::string why;
    bool ok = set_.raster.SyncData(&why);
    lock.lock();
    if (!ok) {
      if (why_.empty()) why_ = why;
      wake_.notify_one();
      return;
    }
    flushed_ = to;
  }
}

bool RasterLines::Stop(std::string* err) {
  if (writer_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    wake_.notify_one();
    writer_.join();
  }
  if (flusher_.joinable()) flusher_.join();
  if (why_.empty()) return true;
  *err = Shown(set_.raster_name) + ": cannot write the raster file: " + why_;
  return false;
}

}  // namespace qrs
