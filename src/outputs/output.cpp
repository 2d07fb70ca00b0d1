#include "outputs/output.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "engine/geometry.h"
#include "outputs/gis.h"
#include "base/numeric.h"
#include "platform/platform.h"
#include "base/text_format.h"

namespace qrs {

namespace {

// The raster goes out in blocks of whole lines of about this size.
constexpr size_t kRasterBlockBytes = size_t{8} << 20;

// Writes lines [from, to) of the grid to the raster file, in blocks.
bool WriteRasterLines(Conversion& c, int64_t from, int64_t to, std::string* why) {
  const Grid& g = c.grid;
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
    if (!c.f2.Write(data, filled, why)) return false;
  }
  return true;
}

// Before the first line is written: the raster file takes its size at
// once where that is cheaper (OutputFile::Reserve).
void ReserveRaster(Conversion& c) {
  if (c.raster_lines == 0) c.f2.Reserve(c.grid.nb_lig * c.grid.nb_col * 4);
}

// The lines not written as the second pass went, then the file to the disk.
bool WriteRaster(Conversion& c, std::string* err) {
  std::string why;
  ReserveRaster(c);
  if (!WriteRasterLines(c, c.raster_lines, c.grid.nb_lig, &why) || !c.f2.Finish(&why)) {
    *err = Shown(c.nomim2) + ": cannot write the raster file: " + why;
    return false;
  }
  c.raster_lines = c.grid.nb_lig;
  return true;
}

std::string Scaled(double z, double coef) {
  int64_t v = 0;
  ScaleAltitude(z, coef, &v);  // the range was checked after the unit menu
  return FormatD(v);
}

struct Output {
  OutputFile* file;
  const std::string* name;
  const char* what;
  bool gdal_writes;  // handed over to GDAL, which writes it by its temporary name
};

// The files c.request asks for, in the order they are written and put in
// place: the GIS files first, the EHdr header (or else the last GIS file)
// last, so that the last one tells a complete set.
std::vector<Output> Outputs(Conversion& c) {
  const OutputRequest& r = c.request;
  std::vector<Output> v;
  if (r.legacy && !r.srs.empty()) v.push_back({&c.f2p, &c.nomprj, "coordinate system", false});
  if (r.raster != RasterFormat::kNone) v.push_back({&c.f2t, &c.nomtif, "GeoTIFF", true});
  if (r.preview) v.push_back({&c.f2v, &c.nompng, "picture", true});
  if (r.legacy) {
    v.push_back({&c.f2, &c.nomim2, "raster", false});
    v.push_back({&c.f2d, &c.nomdescr2, "descriptor", false});
    v.push_back({&c.f2h, &c.nomhdr2, "header", false});
  }
  return v;
}

}  // namespace

void SetResultNames(Conversion& c, const std::string& base) {
  c.nomres = base;
  c.nomim2 = base + "_lidar_m4.raw";
  c.nomdescr2 = base + "_lidar_m4.txt";
  c.nomhdr2 = base + "_lidar_m4.hdr";
  c.nomtif = base + "_lidar_m4.tif";
  c.nomprj = base + "_lidar_m4.prj";
  c.nompng = base + "_lidar_m4.png";
}

std::vector<std::string> ResultNames(Conversion& c) {
  std::vector<std::string> names;
  for (const Output& o : Outputs(c)) names.push_back(*o.name);
  return names;
}

bool DeclaredNodata(const Conversion& c, int32_t* value) {
  if (c.request.has_nodata) {
    *value = c.request.nodata;
    return true;
  }
  if (c.archivo_completo == 1) {
    *value = c.alti_fondo;
    return true;
  }
  return false;
}

bool CreateOutputs(Conversion& c, std::string* err) {
  std::string why;
  for (const Output& o : Outputs(c)) {
    if (!o.file->Create(NativeName(c, *o.name), &why) || (o.gdal_writes && !o.file->HandOver(&why))) {
      *err = Shown(*o.name) + ": cannot create the " + o.what + " file: " + why;
      return false;
    }
  }
  // The COG driver keeps its overviews beside the COG while it writes it.
  if (c.request.raster == RasterFormat::kCog && !c.cog_scratch.Guard(c.f2t.temp_name() + ".ovr.tmp", &why)) {
    *err = Shown(c.nomtif) + ": " + why;
    return false;
  }
  // Taken once this run's own files are made, so that what cannot be created
  // is said first; until it is held nothing but those files is touched.
  // The lock file is named after the result: .O_lidar_m4.lock.
  const std::string result = c.nomres + "_lidar_m4";
  if (!c.lock.Acquire(NativeName(c, result), &why)) {
    *err = Shown(result) + ": " + Shown(why);
    return false;
  }
  return true;
}

namespace {

// The outer edges of the grid: the dialogue's from the extent, evaluated
// with a 64-bit significand; a lattice grid's from its lattice.
struct Edges {
  double west, south, east, north;
};

Edges EdgesOf(const Conversion& c) {
  if (c.binning.lattice) {
    const LatticeGrid& g = c.binning.grid;
    return {g.West(), g.South(), g.East(), g.North()};
  }
  return {SubToDouble(c.Xmin, kHalfCell), SubToDouble(c.Ymin, kHalfCell), AddToDouble(c.Xmax, kHalfCell),
          AddToDouble(c.Ymax, kHalfCell)};
}

}  // namespace

RasterLines::RasterLines(Conversion& c) : c_(c), let_go_(!MakesGisFiles(c.request)) {
  writer_ = std::thread([this] { Write(); });
  try {
    flusher_ = std::thread([this] { Flush(); });
  } catch (...) {
    std::string ignored;
    Stop(&ignored);  // the writer, which nothing would join
    throw;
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
  const size_t line_bytes = static_cast<size_t>(c_.grid.nb_col) * 4;
  // While the grid is made ready and the pass makes the first lines final.
  ReserveRaster(c_);
  const int64_t lines_a_block = static_cast<int64_t>(std::max<size_t>(1, kRasterBlockBytes / line_bytes));
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    // A block at a time, and what is left when the pass is done.
    const int64_t wanted = c_.raster_lines == 0 ? std::max<int64_t>(1, lines_a_block / 8) : lines_a_block;
    wake_.wait(lock, [&] { return stop_ || !why_.empty() || final_ - c_.raster_lines >= wanted; });
    int64_t to = stop_ ? final_ : std::min(final_, c_.raster_lines + lines_a_block);
    if (to == c_.raster_lines || !why_.empty()) break;  // stopped, all written; or failed
    lock.unlock();
    std::string why;
    bool ok = WriteRasterLines(c_, c_.raster_lines, to, &why);
    lock.lock();
    if (!ok) {
      why_ = why;
      break;
    }
    c_.raster_lines = to;
    written_ = to;
    flush_.notify_one();
  }
  writer_done_ = true;
  flush_.notify_one();
}

void RasterLines::LetGoLines(int64_t from, int64_t to) {
  const size_t line_bytes = static_cast<size_t>(c_.grid.nb_col) * sizeof(int32_t);
  DiscardMemory(c_.grid.itab[from], static_cast<size_t>(to - from) * line_bytes);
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
      LetGoLines(let_go_to_, to);
      let_go_to_ = to;
    }
    // The raster's own Finish flushes what the writer leaves once stopped.
    if (done) return;
    std::string why;
    bool ok = c_.f2.SyncData(&why);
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
  *err = Shown(c_.nomim2) + ": cannot write the raster file: " + why_;
  return false;
}

std::string DescriptorText(const Conversion& c) {
  Edges edges = EdgesOf(c);
  std::string t;
  t += FormatD(c.nb_lig) + "\n" + FormatD(c.nb_col) + "\n" + "4\n" + Scaled(c.Zmin, c.coef) + "\n" +
       Scaled(c.Zmax, c.coef) + "\n";
  if (c.flag == 0) t += FormatD(c.pix_size) + "\n";
  if (c.flag == 1) t += FormatLf(c.dpix_size) + "\n";
  if (c.archivo_completo == 0) t += "\n\n\tThe file covers the entire area under study ";
  if (c.archivo_completo == 1) {
    t += "\n\n\tThe file does not cover the entire area under study ";
    t += "\n\t\tAltitude attributed to the neutral background : " + FormatLf(c.dalti_fondo) + " meters";
  }
  t += "\n\n\tUTM Coordinates :";
  t += "\n\t\tX min : " + FormatLf(edges.west) + " Y min : " + FormatLf(edges.south) + " ";
  t += "\n\t\tX max : " + FormatLf(edges.east) + " Y max : " + FormatLf(edges.north) + " ";
  t += "\n\n\t\t\t\t\t\t\t\tQUILLMARK_RASTERSMITH_CONSOLE";
  return t;
}

std::string HeaderText(const Conversion& c) {
  std::string t = "BYTEORDER I\nLAYOUT BIL\n";
  t += "NROWS " + FormatD(c.nb_lig) + "\nNCOLS " + FormatD(c.nb_col) + "\n";
  t += "NBANDS 1\nNBITS 32\nPIXELTYPE SIGNEDINT\n";
  // The centre of the upper-left cell.
  if (c.binning.lattice) {
    const LatticeGrid& g = c.binning.grid;
    std::string size = FormatShortest(g.lattice.size);
    t += "ULXMAP " + FormatLf(g.lattice.origin_x + static_cast<double>(g.col0) * g.lattice.size) + "\n";
    t += "ULYMAP " + FormatLf(g.lattice.origin_y + static_cast<double>(g.row0) * g.lattice.size) + "\n";
    t += "XDIM " + size + "\nYDIM " + size + "\n";
  } else {
    Corner corner = UpperLeftCorner(c.Xmin, c.Ymax);
    t += "ULXMAP " + FormatLf(AddToDouble(corner.x_min, kHalfCell)) + "\n";
    t += "ULYMAP " + FormatLf(SubToDouble(corner.y_max, kHalfCell)) + "\n";
    t += "XDIM 5\nYDIM 5\n";
  }
  int32_t nodata = 0;
  if (DeclaredNodata(c, &nodata)) t += "NODATA " + FormatD(nodata) + "\n";
  return t;
}

bool WriteOutputs(Conversion& c, std::string* err) {
  const OutputRequest& r = c.request;
  if (MakesGisFiles(r) && !WriteGisFiles(c, err)) return false;
  std::string why;
  if (!c.cog_scratch.Remove(&why)) {
    *err = Shown(c.nomtif) + ": " + why;
    return false;
  }
  if (r.legacy) {
    if (!WriteRaster(c, err)) return false;
    std::string text = WithCrLf(DescriptorText(c));
    if (!c.f2d.Write(text.data(), text.size(), &why) || !c.f2d.Finish(&why)) {
      *err = Shown(c.nomdescr2) + ": cannot write the descriptor file: " + why;
      return false;
    }
    std::string header = HeaderText(c);
    if (!c.f2h.Write(header.data(), header.size(), &why) || !c.f2h.Finish(&why)) {
      *err = Shown(c.nomhdr2) + ": cannot write the header file: " + why;
      return false;
    }
  }
  // All are on the disk before any takes its final name, the last one (the
  // header) last: it tells a complete set.
  std::vector<Output> outputs = Outputs(c);
  for (const Output& o : outputs) {
    if (!o.file->Publish(&why)) {
      *err = Shown(*o.name) + ": cannot put the file in place: " + why;
      return false;
    }
  }
  if (!outputs.empty() && !SyncFolderOf(NativeName(c, *outputs.front().name), &why)) {
    *err = Shown(*outputs.front().name) + ": cannot put the folder's entries on the disk (the new files stand " +
           "under their names, but a power cut could undo that): " + why;
    return false;
  }
  c.lock.Release();
  return true;
}

void DiscardOutputs(Conversion& c, std::string* err) {
  for (OutputFile* f : {&c.f2, &c.f2d, &c.f2h, &c.f2p, &c.f2t, &c.f2v}) {
    std::string why;
    if (!f->Discard(&why)) err->append("\n").append(Shown(why));
  }
  std::string why;
  if (!c.cog_scratch.Remove(&why)) err->append("\n").append(Shown(why));
  c.lock.Release();
}

}  // namespace qrs
