#include "front_ends/survey.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "base/text_format.h"
#include "base/worker_pool.h"
#include "engine/convert.h"
#include "engine/survey_index.h"
#include "engine/tile_lattice.h"
#include "front_ends/command_line_front_end.h"
#include "front_ends/file_conversion.h"
#include "front_ends/mosaic.h"
#include "front_ends/result_paths.h"
#include "front_ends/run_record.h"
#include "front_ends/usage_error.h"
#include "outputs/file_sink.h"
#include "outputs/gis.h"
#include "outputs/publish.h"
#include "outputs/result_names.h"
#include "platform/platform.h"
#include "points/gzip_text.h"
#include "points/record_points.h"
#include "points/text_points.h"

namespace qrs {

namespace {

// Bytes a record takes while its tile is in flight (X, Y, Z as doubles),
// and a cell of the tile's grid while it is converted.
constexpr int64_t kRecordBytes = 3 * sizeof(double);
constexpr int64_t kCellBytes = 16;
// Memory a file takes while it is read (its segment and what its reading
// keeps): files are read at once as far as --memory gives this to each.
constexpr int64_t kReaderBytes = int64_t{8} << 20;

// A point file open for a reading, as a point source.
struct OpenInput {
  InputFile file;
  std::unique_ptr<GzipText> inflated;
  std::unique_ptr<TextPoints> points;
  std::string name;
  bool Open(const Options& o, const std::string& path, std::string* err) {
    name = Shown(path);
    std::string why;
    if (!file.Open(path, &why)) {
      *err = name + ": cannot open the point file: " + why;
      return false;
    }
    const TextSource* text = &file;
    if (path.ends_with(".gz")) {
      if (!GzipAvailable()) {
        *err = name + ": this build reads no compressed files (built without zlib); decompress it first";
        return false;
      }
      inflated = std::make_unique<GzipText>(file);
      text = inflated.get();
    }
    points = std::make_unique<TextPoints>(*text, name, o.format);
    return true;
  }
};

// "I/N" into *part (from 1) and *parts; false when it is not that.
bool ParseTiles(const std::string& text, int64_t* part, int64_t* parts) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  const std::string a = text.substr(0, slash), b = text.substr(slash + 1);
  if (a.empty() || b.empty() || a.size() > 9 || b.size() > 9 ||
      a.find_first_not_of("0123456789") != std::string::npos || b.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *part = std::stoll(a);
  *parts = std::stoll(b);
  return *parts >= 1 && *part >= 1 && *part <= *parts;
}

// The base of tile t's results: DIR/<x>_<y>, its south-west corner in
// whole metres.
std::string TileBase(const Options& o, const TileLattice& lattice, const TileKey& t) {
  const GridBounds b = lattice.BoundsOf(t);
  std::string dir = o.out_dir;
  if (dir.find_last_of(kPathSeparators) != dir.size() - 1) dir += '/';
  return dir + FormatD(static_cast<int64_t>(std::floor(b.west))) + "_" +
         FormatD(static_cast<int64_t>(std::floor(b.south)));
}

// The options of a single run over the records of tile t.
Options TileOptions(const Options& o, const TileLattice& lattice, const TileKey& t) {
  Options tile = o;
  tile.align = false;
  tile.align_edges = true;
  tile.bounded = true;
  tile.bounds = lattice.BoundsOf(t);
  tile.files.clear();
  return tile;
}

// Converts the records of tile t, `numbers`, into its results under
// `base`, as ConvertFile converts a point file.
bool ConvertTile(const Options& tile_o, const std::string& base, const std::vector<double>& numbers, int threads,
                 std::ostream& out, std::ostream& errs, std::string* err) {
  RunRecord r;
  r.rule = RuleOf(tile_o);  // --align-edges and --extent the tile's edges
  r.keep_bytes = 0;
  r.nomim1 = base;
  ResultSet& results = r.results;
  results.logical_names = false;
  results.source = base;
  results.request = RequestOf(tile_o, threads);
  AskTallies(tile_o, &results.request);
  SetResultNames(results, base);
  if (!CreateOutputs(results, err)) {
    DiscardOutputs(results, err);
    return false;
  }
  const std::string label = Shown(base + "_lidar_m4");
  RecordPoints points(numbers, label);
  CommandLineFrontEnd fe(tile_o, r, out, errs, label, 0, false);
  results.request.progress = fe.StepBar();
  FileSink sink(results, r.answers);
  PointInput in;
  in.points = &points;
  in.name = label;
  in.keep_bytes = 0;
  bool ok = false;
  try {
    ok = Convert(r.rule, r.grid, in, threads, fe, sink, err);
  } catch (const std::exception& e) {
    *err = label + ": " + (dynamic_cast<const std::bad_alloc*>(&e) ? "out of memory" : e.what());
  }
  fe.Done();
  if (!ok) DiscardOutputs(results, err);
  return ok;
}

}  // namespace

int RunSurvey(const Options& o, const OutputRequest& request, int threads, std::ostream& out, std::ostream& err) {
  const char* usage = nullptr;
  if (!o.cell) usage = "--tile-size needs --cell, the size of the tiles' cells";
  else if (o.out_dir.empty()) usage = "--tile-size needs --out-dir, the folder of the tiles";
  else if (!o.output.empty()) usage = "--tile-size names its tiles by their corners: -o cannot name them";
  else if (o.align) usage = "--tile-size lays its cells out on their edges: --align cannot be given with it";
  else if (o.bounded) usage = "--tile-size cuts the survey at its lattice: --extent cannot be given with it";
  else if (o.fill) usage = "--tile-size fills no gaps: --fill would fill each tile on its own";
  else if (o.method != "bin")
    usage = "--tile-size makes the cells of each tile from its own records: --method tin or idw would not meet "
            "at the seams";
  else if (!o.subtract.empty()) usage = "--tile-size takes no --subtract: the ground raster is of one grid";
  int64_t part = 1, parts = 1;
  if (usage == nullptr && !o.tiles.empty() && !ParseTiles(o.tiles, &part, &parts))
    usage = "--tiles: not I/N with 1 <= I <= N";
  if (usage != nullptr) {
    err << UsageErrorText(usage, "");
    return 2;
  }
  TileLattice lattice;
  std::string why;
  if (!lattice.Set(*o.tile_size, *o.cell, &why)) {
    err << UsageErrorText(why, "");
    return 2;
  }
  const int64_t budget = o.memory_mib ? *o.memory_mib << 20 : DefaultKeepBytes();
  const int readers =
      static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(std::max(threads, 1), budget / kReaderBytes)));
  // What the records and cells of the tiles in flight may take.
  const int64_t tiles_budget = std::max(budget / 2, budget - readers * kReaderBytes);
  // The index: each file read once, several at once.
  std::vector<InputIndex> index(o.files.size());
  std::vector<std::string> faults(o.files.size());
  {
    WorkerPool pool(static_cast<int>(std::min(o.files.size(), static_cast<size_t>(readers))));
    pool.Run(o.files.size(), [&](size_t k) {
      OpenInput in;
      if (!in.Open(o, o.files[k], &faults[k]) || !IndexRecords(*in.points, lattice, &index[k], &faults[k])) {
        if (faults[k].empty()) faults[k] = Shown(o.files[k]) + ": cannot be read";
      }
    });
  }
  std::map<TileKey, int64_t> tiles;  // every tile that holds a record, and how many
  for (size_t k = 0; k < o.files.size(); ++k) {
    if (!faults[k].empty()) {
      err << "rastersmith: " << ShownMessage(faults[k]) << "\n";
      return 1;
    }
    for (const auto& [t, n] : index[k].tile_records) tiles[t] += n;
  }
  std::vector<TileKey> order;
  for (const auto& [t, n] : tiles) {
    if (!lattice.Exact(t)) {
      err << "rastersmith: --tile-size " << FormatShortest(*o.tile_size) << " and --cell "
          << FormatShortest(*o.cell) << ": the cells of tile " << Shown(TileBase(o, lattice, t))
          << " do not meet its edges exactly\n";
      return 1;
    }
    order.push_back(t);
  }
  // This run's part of the lattice's order: consecutive tiles.
  const auto count = static_cast<int64_t>(order.size());
  const int64_t from = count * (part - 1) / parts, to = count * part / parts;
  const int64_t cells = lattice.CellsPerTile() * lattice.CellsPerTile();
  bool failed = false;
  std::vector<std::string> mosaic;  // the tiles there are, converted or skipped
  std::mutex mu;
  int64_t next = from;
  while (next < to) {
    // The tiles in flight: as many as the budget holds, one at least.
    std::vector<TileKey> batch;
    int64_t bytes = 0;
    for (; next < to; ++next) {
      const TileKey t = order[static_cast<size_t>(next)];
      const int64_t need = tiles[t] * kRecordBytes + cells * kCellBytes;
      if (o.skip_existing) {
        // Current when made with the options of this tile's own run.
        OutputRequest tile_request = request;
        tile_request.options_record = OptionsRecord(TileOptions(o, lattice, t));
        bool current = true;
        for (size_t k = 0; k < o.files.size() && current; ++k)
          if (index[k].tile_records.count(t) > 0)
            current = ResultIsCurrent(o.files[k], TileBase(o, lattice, t), tile_request);
        if (current) {
          if (!o.quiet)
            err << "rastersmith: " << Shown(TileBase(o, lattice, t)) << ": its results are up to date, skipped\n";
          mosaic.push_back(TileBase(o, lattice, t));
          continue;
        }
      }
      if (!batch.empty() && bytes + need > tiles_budget) break;
      bytes += need;
      batch.push_back(t);
    }
    if (batch.empty()) continue;
    // Each tile's records, each file's from where those of the files before
    // it end, so that the files are read at once and the records lie in
    // the order given.
    std::vector<std::vector<double>> records(batch.size());
    std::vector<std::map<TileKey, TileRecordsTo>> wanted(o.files.size());
    std::vector<size_t> reaching;
    for (size_t q = 0; q < batch.size(); ++q) {
      records[q].resize(static_cast<size_t>(tiles[batch[q]] * 3));
      double* at = records[q].data();
      for (size_t k = 0; k < o.files.size(); ++k) {
        auto it = index[k].tile_records.find(batch[q]);
        if (it == index[k].tile_records.end()) continue;
        wanted[k][batch[q]] = TileRecordsTo{at, at + it->second * 3};
        at += it->second * 3;
      }
    }
    for (size_t k = 0; k < o.files.size(); ++k)
      if (!wanted[k].empty()) reaching.push_back(k);
    {
      WorkerPool pool(static_cast<int>(std::min(reaching.size(), static_cast<size_t>(readers))));
      pool.Run(reaching.size(), [&](size_t q) {
        const size_t k = reaching[q];
        OpenInput in;
        if (!in.Open(o, o.files[k], &faults[k]) ||
            !GatherRecords(*in.points, lattice, index[k], wanted[k], &faults[k])) {
          if (faults[k].empty()) faults[k] = Shown(o.files[k]) + ": cannot be read";
          return;
        }
        for (const auto& [t, room] : wanted[k])
          if (room.at != room.end) faults[k] = Shown(o.files[k]) + ": the file changed since it was first read";
      });
    }
    for (size_t k : reaching)
      if (!faults[k].empty()) {
        err << "rastersmith: " << ShownMessage(faults[k]) << "\n";
        return 1;
      }
    // Several tiles at once, a thread each, or one with every thread.
    const size_t at_once = std::min(batch.size(), static_cast<size_t>(threads));
    const int tile_threads = at_once > 1 ? 1 : threads;
    WorkerPool pool(static_cast<int>(at_once));
    pool.Run(batch.size(), [&](size_t q) {
      const TileKey t = batch[q];
      const std::string base = TileBase(o, lattice, t);
      std::ostringstream tile_out, tile_err;
      std::string tile_why;
      const bool ok = ConvertTile(TileOptions(o, lattice, t), base, records[q], tile_threads, tile_out, tile_err,
                                  &tile_why);
      std::vector<double>().swap(records[q]);
      std::lock_guard<std::mutex> lock(mu);
      out << tile_out.str() << std::flush;
      err << tile_err.str();
      if (ok) {
        mosaic.push_back(base);
      } else {
        failed = true;
        err << "rastersmith: " << ShownMessage(tile_why) << "\n";
      }
    });
  }
  if (!o.quiet) {
    err << "rastersmith: " << FormatD(to - from) << " of " << FormatD(count) << " tile" << (count == 1 ? "" : "s")
        << (failed ? ", some failed" : " done") << "\n";
  }
  if (!o.tiles.empty()) return failed ? 1 : 0;
  // A build without GDAL writes no mosaic (--vrt is refused there).
  if (!GdalBuilt()) {
    if (!o.quiet) err << "rastersmith: no mosaic of the tiles: " << kWithoutGdal << "\n";
    return failed ? 1 : 0;
  }
  // The mosaic of every tile of the lattice, in its order.
  std::sort(mosaic.begin(), mosaic.end());
  std::vector<std::string> files;
  for (const std::string& base : mosaic)
    files.push_back(base + (request.raster != RasterFormat::kNone ? "_lidar_m4.tif" : "_lidar_m4.raw"));
  Options v = o;
  if (v.vrt.empty())
    v.vrt = o.out_dir + (o.out_dir.find_last_of(kPathSeparators) == o.out_dir.size() - 1 ? "" : "/") + "survey.vrt";
  if (!WriteMosaic(v, files, err)) failed = true;
  return failed ? 1 : 0;
}

}  // namespace qrs
