// The GIS files through GDAL: the GDAL module (gis_module.h), which the
// program loads when a GIS file is first asked for. The grid is lent to GDAL
// as a read-only dataset of its own (GridDataset), one line a block, so that
// the GeoTIFF, the COG and the picture are made from the engine's cells
// without a copy of the raster. Every file is written by GDAL at the
// temporary name of an OutputFile that the caller made and handed over; the
// caller publishes it. The module sees the run through its GisJob alone
// (gis_job.h).
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "gis_build_stamp.h"
#include "base/text_format.h"
#include "outputs/gis_job.h"
#include "outputs/gis_module.h"
#include "platform/platform.h"

namespace qrs {

namespace {

void StartGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    // GDAL writes nothing beside the files we name (no .aux.xml), and says
    // nothing: its messages are read back and carried up as ours.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetErrorHandler(CPLQuietErrorHandler);
    GDALAllRegister();
  });
}

// `what`, with GDAL's last error message after it.
std::string GdalFailure(const std::string& what) {
  const char* msg = CPLGetLastErrorMsg();
  return what + (msg != nullptr && *msg != '\0' ? std::string(": ") + msg : std::string());
}

struct StepCall {
  StepProgress* progress;
  const char* step;
};

int CPL_STDCALL OnProgress(double share, const char*, void* arg) {
  auto* call = static_cast<StepCall*>(arg);
  if (call->progress != nullptr) call->progress->StepReached(call->step, std::clamp(share, 0.0, 1.0));
  return TRUE;
}

// The grid's cells as a GDAL band: Int32 (or Float32, SetFloat), one line
// a block, read straight from the grid's lines.
class GridBand final : public GDALRasterBand {
 public:
  // With `writable`, GDAL's writes go to the grid's lines (the gap fill).
  GridBand(GDALDataset* ds, const GisCells& cells, double scale, bool has_nodata, int32_t nodata, bool writable)
      : cells_(cells), writable_(writable), scale_(scale), has_nodata_(has_nodata), nodata_(nodata) {
    poDS = ds;
    nBand = 1;
    eAccess = writable ? GA_Update : GA_ReadOnly;
    eDataType = GDT_Int32;
    nRasterXSize = static_cast<int>(cells.columns);
    nRasterYSize = static_cast<int>(cells.lines);
    nBlockXSize = nRasterXSize;
    nBlockYSize = 1;
  }

  CPLErr IReadBlock(int, int line, void* data) override {
    std::memcpy(data, cells_.rows[line], static_cast<size_t>(nRasterXSize) * sizeof(int32_t));
    return CE_None;
  }
  CPLErr IWriteBlock(int, int line, void* data) override {
    if (!writable_) return CE_Failure;
    std::memcpy(cells_.rows[line], data, static_cast<size_t>(nRasterXSize) * sizeof(int32_t));
    return CE_None;
  }

  // A window at full resolution is copied from the lines themselves, in
  // whatever type is asked, past GDAL's block cache; anything else (a
  // picture's reduction) goes through the blocks.
  CPLErr IRasterIO(GDALRWFlag rw, int x, int y, int w, int h, void* data, int buf_w, int buf_h,
                   GDALDataType type, GSpacing pixel_space, GSpacing line_space,
                   GDALRasterIOExtraArg* extra) override {
    if (rw == GF_Read && w == buf_w && h == buf_h) {
      for (int k = 0; k < h; ++k)
        GDALCopyWords64(cells_.rows[y + k] + x, eDataType, static_cast<int>(sizeof(int32_t)),
                        static_cast<GByte*>(data) + k * line_space, type, static_cast<int>(pixel_space), w);
      return CE_None;
    }
    return GDALRasterBand::IRasterIO(rw, x, y, w, h, data, buf_w, buf_h, type, pixel_space, line_space, extra);
  }

  double GetNoDataValue(int* ok) override {
    if (ok != nullptr) *ok = has_nodata_ ? TRUE : FALSE;
    return !has_nodata_ ? 0.0 : eDataType == GDT_Float32 ? static_cast<double>(float_nodata_) : nodata_;
  }
  double GetScale(int* ok) override {
    if (ok != nullptr) *ok = TRUE;
    return scale_;
  }
  double GetOffset(int* ok) override {
    if (ok != nullptr) *ok = TRUE;
    return 0.0;
  }
  // Counts of records (--stat count) are no altitudes: no unit, no scale.
  const char* GetUnitType() override { return counts_ ? "" : unit_.c_str(); }
  void SetCounts() { counts_ = true; }
  void SetUnit(const std::string& unit) { unit_ = unit; }
  // The cells hold Float32 values (their bits), `nodata` the empty ones'.
  void SetFloat(float nodata) {
    eDataType = GDT_Float32;
    float_nodata_ = nodata;
  }

 private:
  const GisCells cells_;
  bool counts_ = false;
  std::string unit_ = "m";
  const bool writable_;
  double scale_;
  bool has_nodata_;
  int32_t nodata_;
  float float_nodata_ = 0.0f;
};

// The unit of the altitudes: the vertical unit of `srs` when it has one
// (a compound CRS), as GDAL names units ("m", "ft", "US survey foot");
// the metre otherwise.
std::string VerticalUnitOf(const OGRSpatialReference* srs) {
  if (srs == nullptr || (!srs->IsCompound() && !srs->IsVertical())) return "m";
  const char* name = nullptr;
  const double factor = srs->GetTargetLinearUnits("VERT_CS", &name);
  if (factor == 1.0 || name == nullptr) return "m";
  const std::string unit = name;
  if (unit == "foot" || unit == "international foot") return "ft";
  return unit;
}

class GridDataset final : public GDALDataset {
 public:
  GridDataset(const GisJob& job, const OGRSpatialReference* srs, bool writable = false) : geometry_(job.geometry) {
    nRasterXSize = static_cast<int>(job.cells.columns);
    nRasterYSize = static_cast<int>(job.cells.lines);
    eAccess = writable ? GA_Update : GA_ReadOnly;
    auto* band = new GridBand(this, job.cells, job.counts ? 1.0 : 1.0 / job.per_metre, job.has_nodata, job.nodata,
                              writable);
    if (job.counts) band->SetCounts();
    if (job.float_cells) band->SetFloat(job.float_nodata);
    SetBand(1, band);
    if (srs != nullptr) srs_ = *srs;
    if (!job.counts) band->SetUnit(VerticalUnitOf(srs));
    // A cell stands for its whole square, not for a point at its centre.
    GDALDataset::SetMetadataItem(GDALMD_AREA_OR_POINT, GDALMD_AOP_AREA);
  }

  CPLErr GetGeoTransform(double* gt) override {
    const double t[6] = {geometry_.x_min, geometry_.cell, 0.0, geometry_.y_max, 0.0, -geometry_.cell};
    std::copy(t, t + 6, gt);
    return CE_None;
  }
  const OGRSpatialReference* GetSpatialRef() const override { return srs_.IsEmpty() ? nullptr : &srs_; }

 private:
  GisGeometry geometry_;
  OGRSpatialReference srs_;
};

bool ParseSrs(const std::string& text, OGRSpatialReference* srs, std::string* err) {
  StartGdal();
  CPLErrorReset();
  const char* const no_network[] = {"ALLOW_NETWORK_ACCESS=NO", nullptr};
  if (text.empty() || srs->SetFromUserInput(text.c_str(), no_network) != OGRERR_NONE) {
    *err = GdalFailure("--srs " + Shown(text) + ": not a coordinate system GDAL understands");
    return false;
  }
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return true;
}

// Minimum, maximum, mean and standard deviation of the cells that hold
// data, stored with the band so that GDAL and QGIS need not read the file
// for them: two passes over the grid, the second about the mean.
template <typename Cell>
void SetStatistics(const GisCells& g, GDALRasterBand* band) {
  int ok = FALSE;
  double nodata = band->GetNoDataValue(&ok);
  const bool skip = ok != FALSE;
  const Cell skipped = skip ? static_cast<Cell>(nodata) : 0;
  int64_t count = 0;
  Cell lo = 0, hi = 0;
  double sum = 0.0;
  for (int64_t i = 0; i < g.lines; ++i) {
    const Cell* row = reinterpret_cast<const Cell*>(g.rows[i]);
    for (int64_t j = 0; j < g.columns; ++j) {
      Cell v = row[j];
      if (skip && v == skipped) continue;
      if (count == 0 || v < lo) lo = count == 0 ? v : std::min(lo, v);
      if (count == 0 || v > hi) hi = count == 0 ? v : std::max(hi, v);
      sum += v;
      ++count;
    }
  }
  if (count == 0) return;
  const double mean = sum / static_cast<double>(count);
  double squares = 0.0;
  for (int64_t i = 0; i < g.lines; ++i) {
    const Cell* row = reinterpret_cast<const Cell*>(g.rows[i]);
    for (int64_t j = 0; j < g.columns; ++j) {
      if (skip && row[j] == skipped) continue;
      double d = row[j] - mean;
      squares += d * d;
    }
  }
  band->SetStatistics(lo, hi, mean, std::sqrt(squares / static_cast<double>(count)));
  double cells = static_cast<double>(g.lines) * static_cast<double>(g.columns);
  band->SetMetadataItem("STATISTICS_VALID_PERCENT", CPLSPrintf("%.14g", 100.0 * static_cast<double>(count) / cells));
}

bool WriteSrsFile(const GisFile& out, const OGRSpatialReference& srs, std::string* err) {
  char* wkt = nullptr;
  const char* const esri[] = {"FORMAT=WKT1_ESRI", nullptr};
  if (srs.exportToWkt(&wkt, esri) != OGRERR_NONE || wkt == nullptr) {
    CPLFree(wkt);
    *err = GdalFailure(Shown(out.name) + ": the coordinate system has no ESRI form");
    return false;
  }
  std::string text = std::string(wkt) + "\n";
  CPLFree(wkt);
  std::string why;
  if (!out.file->Write(text.data(), text.size(), &why) || !out.file->Finish(&why)) {
    *err = Shown(out.name) + ": cannot write the coordinate system file: " + why;
    return false;
  }
  return true;
}

// A dataset GDAL made: closed, and its failures on the way (a write that
// only fails when the last blocks go out) told.
bool CloseWritten(GDALDataset* ds, const std::string& name, std::string* err) {
  GDALClose(GDALDataset::ToHandle(ds));
  if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal) {
    *err = GdalFailure(Shown(name) + ": cannot write the file");
    return false;
  }
  return true;
}

bool WriteRasterFile(const GisJob& job, GridDataset& src, std::string* err) {
  const bool cog = job.cog;
  const GisFile& tif = job.raster;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(cog ? "COG" : "GTiff");
  if (driver == nullptr) {
    *err = Shown(tif.name) + ": this GDAL has no " + (cog ? "COG" : "GTiff") + " driver";
    return false;
  }
  CPLStringList options;
  options.SetNameValue("COMPRESS", job.compress.c_str());
  // The horizontal predictor (2) for integers, the floating-point one (3)
  // for floats; LERC and no compression take none.
  if (job.compress == "DEFLATE" || job.compress == "ZSTD" || job.compress == "LZW")
    options.SetNameValue("PREDICTOR", cog ? "YES" : job.float_cells ? "3" : "2");  // YES: 2 or 3 by the type
  if (job.compress == "LERC") options.SetNameValue("MAX_Z_ERROR", CPLSPrintf("%.17g", job.lerc_max_error));
  // BigTIFF when the file could pass 4 GiB (GDAL's estimate, from the
  // cells and the compression, with a margin).
  options.SetNameValue("BIGTIFF", "IF_SAFER");
  options.SetNameValue("NUM_THREADS", CPLSPrintf("%d", std::max(1, job.threads)));
  if (cog) {
    options.SetNameValue("BLOCKSIZE", "512");
    options.SetNameValue("OVERVIEWS", "AUTO");
    // Overviews of a terrain: the mean of its cells. Of counts: the count of
    // one cell of each block (NEAREST), a count some cell has, where the
    // mean would be a fraction cut to a whole number and MODE, costlier,
    // mostly ties among the few counts a lidar cell takes.
    options.SetNameValue("RESAMPLING", job.counts ? "NEAREST" : "AVERAGE");
  } else {
    options.SetNameValue("TILED", "YES");
    options.SetNameValue("BLOCKXSIZE", "512");
    options.SetNameValue("BLOCKYSIZE", "512");
  }
  StepCall call{job.progress, cog ? "COG" : "GeoTIFF"};
  // The COG driver first writes the overviews into a temporary file,
  // compressed by ZSTD at its default level, whose compressor (some 17 MiB
  // of tables) is made afresh for every block by each compression thread:
  // mapped, faulted in page by page and unmapped each time, every unmapping
  // stopping every core, so that the system's time passed the compression's.
  // At level 1 its tables are a fraction of that and the temporary file
  // barely larger; the COG, which takes the overviews again with its own
  // compression, is the same to the byte.
  CPLConfigOptionSetter overview_level("ZSTD_LEVEL_OVERVIEW", "1", false);
  CPLErrorReset();
  GDALDataset* out = driver->CreateCopy(tif.file->temp_name().c_str(), &src, FALSE, options.List(), OnProgress, &call);
  if (out == nullptr) {
    *err = GdalFailure(Shown(tif.name) + ": cannot write the GeoTIFF");
    return false;
  }
  if (!CloseWritten(out, tif.name, err)) return false;
  std::string why;
  if (!tif.file->Finish(&why)) {
    *err = Shown(tif.name) + ": cannot write the GeoTIFF: " + why;
    return false;
  }
  return true;
}

// The hillshade of the grid, at most kPreviewSide pixels on its longest
// side: the grid reduced (mean of the cells) into memory first when it is
// larger, then shaded into a PNG.
constexpr int kPreviewSide = 1024;

bool WritePreview(const GisJob& job, GridDataset& src, std::string* err) {
  const GisFile& png = job.picture;
  const int cols = src.GetRasterXSize(), lines = src.GetRasterYSize();
  const int longest = std::max(cols, lines);
  GDALDatasetH dem = GDALDataset::ToHandle(&src);
  GDALDatasetH reduced = nullptr;
  int usage_error = FALSE;
  CPLErrorReset();
  if (longest > kPreviewSide) {
    auto side = [longest](int n) {
      return std::max(1, static_cast<int>(std::lround(static_cast<double>(n) * kPreviewSide / longest)));
    };
    std::string w = std::to_string(side(cols)), h = std::to_string(side(lines));
    const char* args[] = {"-of", "MEM", "-ot", "Float32", "-r", "average", "-outsize", w.c_str(), h.c_str(), nullptr};
    GDALTranslateOptions* o = GDALTranslateOptionsNew(const_cast<char**>(args), nullptr);
    StepCall call{job.progress, "picture"};
    GDALTranslateOptionsSetProgress(o, OnProgress, &call);
    reduced = GDALTranslate("", dem, o, &usage_error);
    GDALTranslateOptionsFree(o);
    if (reduced == nullptr) {
      *err = GdalFailure(Shown(png.name) + ": cannot reduce the grid for the picture");
      return false;
    }
    dem = reduced;
  }
  // X and Y are metres, the cells 1 / per_metre metres.
  std::string z = CPLSPrintf("%.17g", 1.0 / job.per_metre);
  const char* args[] = {"-of", "PNG", "-compute_edges", "-z", z.c_str(), nullptr};
  GDALDEMProcessingOptions* o = GDALDEMProcessingOptionsNew(const_cast<char**>(args), nullptr);
  StepCall call{job.progress, "hillshade"};
  GDALDEMProcessingOptionsSetProgress(o, OnProgress, &call);
  GDALDatasetH out = GDALDEMProcessing(png.file->temp_name().c_str(), dem, "hillshade", nullptr, o, &usage_error);
  GDALDEMProcessingOptionsFree(o);
  if (reduced != nullptr) GDALClose(reduced);
  if (out == nullptr) {
    *err = GdalFailure(Shown(png.name) + ": cannot make the picture");
    return false;
  }
  if (!CloseWritten(GDALDataset::FromHandle(out), png.name, err)) return false;
  std::string why;
  if (!png.file->Finish(&why)) {
    *err = Shown(png.name) + ": cannot write the picture: " + why;
    return false;
  }
  return true;
}

bool CheckSrs(const std::string& srs, std::string* err) {
  OGRSpatialReference parsed;
  return ParseSrs(srs, &parsed, err);
}

bool WriteGisFiles(const GisJob& job, std::string* err) {
  StartGdal();
  OGRSpatialReference srs;
  if (!job.srs.empty() && !ParseSrs(job.srs, &srs, err)) return false;
  if (job.srs_file.file != nullptr && !WriteSrsFile(job.srs_file, srs, err)) return false;
  if (job.raster.file == nullptr && job.picture.file == nullptr) return true;
  GridDataset src(job, job.srs.empty() ? nullptr : &srs);
  if (job.raster.file != nullptr) {
    if (job.float_cells)
      SetStatistics<float>(job.cells, src.GetRasterBand(1));
    else
      SetStatistics<int32_t>(job.cells, src.GetRasterBand(1));
    if (!WriteRasterFile(job, src, err)) return false;
  }
  return job.picture.file == nullptr || WritePreview(job, src, err);
}

bool FillGaps(const GisJob& job, std::string* err) {
  StartGdal();
  CPLErrorReset();  // what an earlier file left is not this one's
  GridDataset ds(job, nullptr, true);
  GDALRasterBand* band = ds.GetRasterBand(1);
  StepCall call{job.progress, "filling the gaps"};
  // The mask of the cells with data comes from the band's NODATA; the fill's
  // own scratch stays in memory, so nothing is written beside the results.
  const char* options[] = {"TEMP_FILE_DRIVER=MEM", nullptr};
  double pixels = job.fill_m / job.geometry.cell;
  CPLErr rc = GDALFillNodata(band, nullptr, pixels, 0, 0, const_cast<char**>(options), OnProgress, &call);
  ds.FlushCache(false);
  if (rc != CE_None || CPLGetLastErrorType() == CE_Failure) {
    *err = Shown(job.grid_name) + ": " + GdalFailure("cannot fill the gaps of the grid");
    return false;
  }
  return true;
}

// Why `tile` stays out of the mosaic; empty when it goes in. The lattice is
// that of the first tile taken, whose geotransform is `first` (here set by
// that tile, when `first_taken` is false), named after the first of all,
// `first_name`: the same cell, and a corner a whole number of cells away; a
// tile in another unit than `scale` would not mix either.
std::string WhyLeftOut(const std::string& tile, double scale, bool first_taken, double first[6],
                       const std::string& first_name) {
  CPLErrorReset();
  GDALDatasetH ds = GDALOpenEx(tile.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (ds == nullptr) return GdalFailure(Shown(tile) + ": cannot be opened");
  double gt[6];
  bool placed = GDALGetGeoTransform(ds, gt) == CE_None && gt[2] == 0.0 && gt[4] == 0.0;
  int has_scale = FALSE;
  double tile_scale = GDALGetRasterCount(ds) == 1 ? GDALGetRasterScale(GDALGetRasterBand(ds, 1), &has_scale) : 0;
  GDALClose(ds);
  if (!placed) return Shown(tile) + ": has no north-up geotransform";
  if (has_scale != FALSE && std::fabs(tile_scale - scale) > 1e-12 * scale)
    return Shown(tile) + ": its cells are not in this run's unit (scale " + CPLSPrintf("%.17g", tile_scale) + ")";
  if (!first_taken) {
    std::copy(gt, gt + 6, first);
    return std::string();
  }
  double dx = (gt[0] - first[0]) / first[1], dy = (gt[3] - first[3]) / first[5];
  if (gt[1] != first[1] || gt[5] != first[5])
    return Shown(tile) + ": cells of " + CPLSPrintf("%.17g", gt[1]) + " m, not the " +
           CPLSPrintf("%.17g", first[1]) + " m of " + Shown(first_name);
  if (std::fabs(dx - std::round(dx)) > 1e-6 || std::fabs(dy - std::round(dy)) > 1e-6)
    return Shown(tile) + ": its corner is off the lattice of the first tile by " +
           CPLSPrintf("%.6f", (dx - std::floor(dx)) * first[1]) + " m east, " +
           CPLSPrintf("%.6f", (dy - std::floor(dy)) * -first[5]) + " m south";
  return std::string();
}

bool BuildMosaic(OutputFile& vrt, const std::vector<std::string>& tiles, double scale, StepProgress* progress,
                 std::vector<std::string>* left_out, std::string* err) {
  StartGdal();
  std::vector<std::string> fit;
  double first[6] = {0, 0, 0, 0, 0, 0};
  for (const std::string& tile : tiles) {
    std::string why = WhyLeftOut(tile, scale, !fit.empty(), first, tiles.front());
    if (!why.empty()) {
      left_out->push_back(why);
      continue;
    }
    // Absolute, so that GDAL can name each tile relative to the VRT.
    fit.push_back(AbsolutePath(tile));
  }
  if (fit.empty()) {
    *err = Shown(vrt.final_name()) + ": no tile to put in the mosaic";
    return false;
  }
  CPLStringList names;
  for (const std::string& f : fit) names.AddString(f.c_str());
  const char* args[] = {"-resolution", "highest", nullptr};
  GDALBuildVRTOptions* o = GDALBuildVRTOptionsNew(const_cast<char**>(args), nullptr);
  StepCall call{progress, "mosaic"};
  GDALBuildVRTOptionsSetProgress(o, OnProgress, &call);
  int usage_error = FALSE;
  CPLErrorReset();
  GDALDatasetH out = GDALBuildVRT(AbsolutePath(vrt.temp_name()).c_str(), names.size(), nullptr, names.List(), o,
                                  &usage_error);
  GDALBuildVRTOptionsFree(o);
  if (out == nullptr) {
    *err = GdalFailure(Shown(vrt.final_name()) + ": cannot build the mosaic");
    return false;
  }
  GDALRasterBandH band = GDALGetRasterBand(out, 1);
  GDALSetRasterScale(band, scale);
  GDALSetRasterOffset(band, 0.0);
  if (!CloseWritten(GDALDataset::FromHandle(out), vrt.final_name(), err)) return false;
  std::string why;
  if (!vrt.Finish(&why)) {
    *err = Shown(vrt.final_name()) + ": cannot write the mosaic: " + why;
    return false;
  }
  return true;
}

// The table's entries: the functions above, with any exception (memory
// running out, mostly) turned into a failure, so that none crosses into the
// program.
template <typename Work>
bool Guarded(std::string* err, Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    *err = "out of memory";
  } catch (const std::exception& e) {
    *err = std::string("internal error: ") + e.what();
  } catch (...) {
    *err = "internal error in the GDAL module";
  }
  return false;
}

constexpr GisModule kModule = {
    kGisModuleVersion,
    RASTERSMITH_BUILD_STAMP,
    [](const std::string& srs, std::string* err) { return Guarded(err, [&] { return CheckSrs(srs, err); }); },
    [](const GisJob& job, std::string* err) { return Guarded(err, [&] { return WriteGisFiles(job, err); }); },
    [](const GisJob& job, std::string* err) { return Guarded(err, [&] { return FillGaps(job, err); }); },
    [](OutputFile& vrt, const std::vector<std::string>& tiles, double scale, StepProgress* progress,
       std::vector<std::string>* left_out, std::string* err) {
      return Guarded(err, [&] { return BuildMosaic(vrt, tiles, scale, progress, left_out, err); });
    },
};

}  // namespace
}  // namespace qrs

#ifdef _WIN32
extern "C" __declspec(dllexport) const qrs::GisModule* rastersmith_gis_module() { return &qrs::kModule; }
#else
extern "C" const qrs::GisModule* rastersmith_gis_module() { return &qrs::kModule; }
#endif
