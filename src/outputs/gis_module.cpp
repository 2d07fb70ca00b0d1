// gis.h in a build with GDAL. GDAL's version is the one the program was
// built with, so that --version and --help need nothing loaded; the rest is
// the GDAL module's (gis_module.h), loaded by the first call that needs it.
#include <gdal_version.h>

#include <cstring>

#include "base/text_format.h"
#include "base/worker_pool.h"
#include "base/units.h"
#include "engine/float_cells.h"
#include "engine/raster_geometry.h"
#include "gis_build_stamp.h"
#include "outputs/declared_nodata.h"
#include "outputs/gis.h"
#include "outputs/gis_module.h"

namespace qrs {

namespace {

// Just one of the two members ends up set: a table that AcceptGisModule let through, with `error`
// empty, or a null `module` with the reason in `error`.
struct Loaded {
  const GisModule* module = nullptr;
  std::string error;  // why there is none
};

// The module, loaded by the first caller; callers on other threads wait for
// it, and every later one gets what it found, the failure included.
const Loaded& Module() {
  // The language runs the initialiser of a local static once and makes other threads wait for it,
  // so no mutex is needed here. A failure is kept too: installing the module while the program
  // runs changes nothing until the next start.
  static const Loaded loaded = [] {
    Loaded l;
    std::string path, why;
    const GisModule* module = LoadGisModule(&path, &why);
    // The two failures are told apart because the reason for a failed load is in `why`, while
    // AcceptGisModule words its own. In both cases l.module stays null.
    if (module == nullptr)
      l.error = Shown(path) + ": cannot load the GDAL module: " + why;
    else if (AcceptGisModule(module, path, &l.error))
      l.module = module;
    return l;
  }();
  return loaded;
}

// Writes *err only when there is no module, so the functions below can hand the same `err` on to
// the table's function, which reports its own failure there.
const GisModule* Gis(std::string* err) {
  const Loaded& l = Module();
  if (l.module == nullptr) *err = l.error;
  return l.module;
}

// What the module is told of the run: its grid, and the GIS files that
// set.request asks for.
GisJob JobOf(ResultSet& set, const ConvertedGrid& made, const DescriptorAnswers& answers) {
  // The job points into `set` (&set.tif, &set.png and so on) rather than owning the files, so
  // `set` must outlive it.
  const OutputRequest& r = set.request;
  const Grid& grid = made.grid;
  GisJob job;
  job.cells = {grid.itab, grid.nb_lig, grid.nb_col};
  const RasterGeometry g = GeometryOf(made.rule.binning, made.extent);
  job.geometry = {g.x_min, g.y_max, g.cell};
  // Cell values to a metre: for Float32 cells the coefficient of their own unit, otherwise the
  // rule's integer scale.
  job.per_metre = made.rule.float_cells ? UnitCoef(made.rule.float_unit) : made.rule.coef;
  job.counts = made.rule.binning.stat == Stat::kCount;
  job.has_nodata = DeclaredNodata(r, answers, &job.nodata);
  job.float_cells = made.rule.float_cells;
  if (job.float_cells) {
    // The order matters: float_nodata is worked out from the integer that DeclaredNodata gave, and
    // only then is job.nodata replaced by the cell form of that float. HeaderText in
    // legacy_texts.cpp makes the same conversion, so the header and the GIS files declare the same
    // value.
    job.float_nodata = NearestFloat(job.nodata, MillimetresAUnit(made.rule.float_unit));
    job.nodata = FloatCell(job.float_nodata);
  }
  job.srs = r.srs;
  job.unit_type = r.unit_type;
  // The .prj goes with the legacy raster, and only when a CRS was given; the .tif and .png below
  // follow their own options. The world file shares the picture's condition, since it places that
  // picture.
  if (r.legacy && !r.srs.empty()) job.srs_file = {&set.prj, set.prj_name};
  if (r.raster != RasterFormat::kNone) job.raster = {&set.tif, set.tif_name};
  job.cog = r.raster == RasterFormat::kCog;
  job.compress = r.compress;
  job.lerc_max_error = r.lerc_max_error;
  if (r.preview) job.picture = {&set.png, set.png_name};
  job.options_record = r.options_record;
  if (r.preview) job.world = {&set.pgw, set.pgw_name};
  job.fill_m = r.fill_m;
  job.grid_name = set.source;
  job.threads = ThreadsToBeHad(r.threads);  // GDAL waits for ever for a thread the system refuses
  job.progress = r.progress;
  return job;
}

}  // namespace

// Checks run from what can be read in any table to what needs this build's layout, and the first
// that fails words the refusal. On success *err is left as it was.
bool AcceptGisModule(const GisModule* module, const std::string& path, std::string* err) {
  const std::string refused = Shown(path) + ": not the GDAL module of this rastersmith: ";
  if (module == nullptr) {
    *err = refused + "it gives no table";
    return false;
  }
  // Nothing past `version` is read until it matches, because in another layout `build` and the
  // function pointers may lie elsewhere. A table of version 2 is refused here, this program's
  // being 3.
  if (module->version != kGisModuleVersion) {
    *err = refused + "its table is of version " + std::to_string(module->version) + ", this program's of version " +
           std::to_string(kGisModuleVersion);
    return false;
  }
  // An equal version speaks only for the table. Its functions also take C++ objects such as
  // std::string and GisJob by reference, whose layout both sides must share, hence the same build.
  // The null test comes first because strcmp needs a string.
  if (module->build == nullptr || std::strcmp(module->build, RASTERSMITH_BUILD_STAMP) != 0) {
    *err = refused + "it comes from another build (" + (module->build != nullptr ? Shown(module->build) : "none") +
           ", this program's is " + RASTERSMITH_BUILD_STAMP + "); install the module built with it";
    return false;
  }
  // The functions below call through these pointers without testing them, so a function added to
  // GisModule has to be added to this test as well.
  if (module->check_srs == nullptr || module->write_gis_files == nullptr || module->fill_gaps == nullptr ||
      module->build_mosaic == nullptr || module->read_raster == nullptr || module->srs_unit_note == nullptr ||
      module->write_mosaic_picture == nullptr) {
    *err = refused + "its table is incomplete";
    return false;
  }
  return true;
}

bool GdalBuilt() { return true; }

std::string GdalDescription() { return std::string("GDAL ") + GDAL_RELEASE_NAME; }

// Loads the module if no call has done so yet. Once this returns true, the later calls cannot fail
// for want of a module.
bool GisReady(std::string* err) { return Gis(err) != nullptr; }

// The pattern of the calls below: with no module, && stops before the null pointer is used, and
// *err already holds the reason from Gis.
bool CheckSrs(const std::string& srs, std::string* err) {
  const GisModule* gis = Gis(err);
  return gis != nullptr && gis->check_srs(srs, err);
}

bool WriteGisFiles(ResultSet& set, const ConvertedGrid& made, const DescriptorAnswers& answers, std::string* err) {
  const GisModule* gis = Gis(err);
  // The job is built only once the module is there. It is a temporary that ends with this
  // statement, so the module may use it during the call but not keep its address.
  return gis != nullptr && gis->write_gis_files(JobOf(set, made, answers), err);
}

bool FillGaps(ResultSet& set, const ConvertedGrid& made, const DescriptorAnswers& answers, std::string* err) {
  const GisModule* gis = Gis(err);
  return gis != nullptr && gis->fill_gaps(JobOf(set, made, answers), err);
}

bool ReadRaster(const std::string& path, const std::string& srs, GisRaster* out, std::string* err) {
  const GisModule* gis = Gis(err);
  return gis != nullptr && gis->read_raster(path, srs, out, err);
}

bool BuildMosaic(OutputFile& vrt, const std::vector<std::string>& tiles, double scale, StepProgress* progress,
                 std::vector<std::string>* left_out, std::string* err) {
  const GisModule* gis = Gis(err);
  return gis != nullptr && gis->build_mosaic(vrt, tiles, scale, progress, left_out, err);
}

bool SrsUnitNote(const std::string& srs, std::string* note, std::string* err) {
  const GisModule* gis = Gis(err);
  return gis != nullptr && gis->srs_unit_note(srs, note, err);
}

bool WriteMosaicPicture(const std::string& vrt, OutputFile& picture, const std::string& picture_name,
                        OutputFile& world, const std::string& world_name, StepProgress* progress, std::string* err) {
  const GisModule* gis = Gis(err);
  // The module's side takes each file and its name as one GisFile, so the two pairs are put
  // together here, for the length of the call.
  return gis != nullptr &&
         gis->write_mosaic_picture(vrt, {&picture, picture_name}, {&world, world_name}, progress, err);
}

}  // namespace qrs
