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
#include <cpl_vsi.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "gis_build_stamp.h"
#include "base/text_format.h"
#include "outputs/gis_job.h"
#include "outputs/gis_module.h"
#include "outputs/preview_image.h"
#include "platform/platform.h"

namespace qrs {

namespace {

// ---- GDAL's errors, on whatever thread it raises them ----

// GDAL keeps its last error per thread, and its compression and overview
// threads are not the caller's: every failure it raises on any thread is
// counted here, with the first one's text since the count was read, so that
// a job sees one raised on a thread of its own.
std::atomic<uint64_t> g_gdal_failures{0};
std::mutex g_gdal_failure_mutex;
std::string g_gdal_failure;  // the text of the last failure raised

void CPL_STDCALL KeepFailure(CPLErr type, CPLErrorNum, const char* msg) {
  if (type != CE_Failure && type != CE_Fatal) return;
  {
    std::lock_guard<std::mutex> lock(g_gdal_failure_mutex);
    g_gdal_failure = msg != nullptr ? msg : "";
  }
  g_gdal_failures.fetch_add(1, std::memory_order_acq_rel);
}

// The failures raised since `since` (g_gdal_failures read before), as a
// text for *why; false when there was none.
bool FailedSince(uint64_t since, std::string* why) {
  if (g_gdal_failures.load(std::memory_order_acquire) == since) return false;
  std::lock_guard<std::mutex> lock(g_gdal_failure_mutex);
  *why = g_gdal_failure.empty() ? std::string("GDAL failed") : g_gdal_failure;
  return true;
}

// ---- The files GDAL writes: through the program's PrivateFolder ----

// GDAL reaches a job's files as "/vsirastersmith/<k>/<name>": the file
// <name> of the job's folder, k the job's number in the table below. Each
// call goes through the folder (private_folder.h), and the first that
// fails, on whatever thread, is kept for the job: a file GDAL could not
// write whole is never taken for complete.
// The prefix has no slash of its own: GDAL hands the callbacks the name
// after it, "/<k>/<name>", and GDAL 3.6 passes that name to the system's
// unlink() itself, which an absolute name keeps off the current folder.
constexpr const char* kPrefix = "/vsirastersmith";

struct FolderJob {
  PrivateFolder* folder;
  std::mutex mutex;
  std::string failure;  // empty while every call succeeded
  void Fail(const std::string& name, const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex);
    if (failure.empty()) failure = name + ": " + why;
  }
};

std::mutex g_jobs_mutex;
std::map<int, FolderJob*> g_jobs;
int g_next_job = 0;

struct VsiFile {
  FolderJob* job;
  platform::OsFile file;
  std::string name;
  int64_t pos = 0;
  bool eof = false;
  bool failed = false;  // a write or cut failed: the rest are not made
};

// The job and the name within its folder of "<k>/<name>"; false when
// `path` names none.
bool Resolve(const char* path, FolderJob** job, std::string* name) {
  // GDAL gives the callbacks the name after the prefix.
  if (path == nullptr) return false;
  const size_t n = std::strlen(kPrefix);
  const char* p = std::strncmp(path, kPrefix, n) == 0 ? path + n : path;
  if (*p == '/') ++p;
  int k = 0;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') k = k * 10 + (*p++ - '0');
  if (*p != '/' && *p != '\0') return false;
  *name = *p == '/' ? p + 1 : "";
  std::lock_guard<std::mutex> lock(g_jobs_mutex);
  auto at = g_jobs.find(k);
  if (at == g_jobs.end()) return false;
  *job = at->second;
  return true;
}

int VsiStat(void*, const char* path, VSIStatBufL* st, int) {
  FolderJob* job = nullptr;
  std::string name;
  if (!Resolve(path, &job, &name)) return -1;
  std::memset(st, 0, sizeof *st);
  if (name.empty()) {
    st->st_mode = S_IFDIR | 0700;
    return 0;
  }
  int64_t size = 0;
  if (!job->folder->SizeOf(name, &size)) return -1;
  st->st_mode = S_IFREG | 0600;
  st->st_size = static_cast<decltype(st->st_size)>(size);
  return 0;
}

int VsiUnlink(void*, const char* path) {
  FolderJob* job = nullptr;
  std::string name, why;
  if (!Resolve(path, &job, &name) || name.empty()) return -1;
  if (job->folder->RemoveFile(name, &why)) return 0;
  job->Fail(name, why);
  return -1;
}

int VsiRename(void*, const char* from, const char* to) {
  FolderJob *job = nullptr, *to_job = nullptr;
  std::string a, b, why;
  if (!Resolve(from, &job, &a) || !Resolve(to, &to_job, &b) || job != to_job || a.empty() || b.empty()) return -1;
  if (job->folder->RenameFile(a, b, &why)) return 0;
  job->Fail(a, why);
  return -1;
}

void* VsiOpen(void*, const char* path, const char* access) {
  FolderJob* job = nullptr;
  std::string name, why;
  if (!Resolve(path, &job, &name) || name.empty() || access == nullptr) return nullptr;
  const bool plus = std::strchr(access, '+') != nullptr;
  PrivateFolder::Access how = PrivateFolder::Access::kRead;
  if (access[0] == 'w')
    how = PrivateFolder::Access::kCreate;
  else if (access[0] == 'a' || plus)
    how = PrivateFolder::Access::kUpdate;
  platform::OsFile file = platform::kNoFile;
  bool failed = false;
  if (!job->folder->Open(name, how, &file, &why)) {
    // A file looked for and not there (an .ovr, a mask) is no failure; one
    // to write that cannot be opened is, and GDAL is given a file that
    // takes its writes without making them (as VsiWrite says).
    if (how == PrivateFolder::Access::kRead) return nullptr;
    job->Fail(name, why);
    failed = true;
  }
  auto* f = new (std::nothrow) VsiFile{job, file, name};
  if (f == nullptr) {
    if (file != platform::kNoFile) CloseOpenFile(file, &why);
    job->Fail(name, "out of memory");
    return nullptr;
  }
  f->failed = failed;
  if (access[0] == 'a' && !failed && !SizeOfFile(file, &f->pos, &why)) job->Fail(name, why);
  return f;
}

vsi_l_offset VsiTell(void* p) { return static_cast<vsi_l_offset>(static_cast<VsiFile*>(p)->pos); }

int VsiSeek(void* p, vsi_l_offset offset, int whence) {
  auto* f = static_cast<VsiFile*>(p);
  int64_t base = 0;
  std::string why;
  if (whence == SEEK_CUR) base = f->pos;
  if (whence == SEEK_END && f->file != platform::kNoFile && !SizeOfFile(f->file, &base, &why)) {
    f->job->Fail(f->name, why);
    return -1;
  }
  f->pos = base + static_cast<int64_t>(offset);
  f->eof = false;
  return 0;
}

size_t VsiRead(void* p, void* data, size_t size, size_t count) {
  auto* f = static_cast<VsiFile*>(p);
  if (size == 0 || count == 0) return 0;
  size_t got = 0;
  std::string why;
  if (f->file == platform::kNoFile) {
    f->eof = true;
    return 0;
  }
  if (!ReadFileAt(f->file, f->pos, data, size * count, &got, &why)) {
    // Kept for the job, and the read made once more for GDAL's sake, or
    // else told as zeros: GDAL and libtiff do not always come safely out of
    // a failed read either (a COG's overviews that cannot be read).
    f->job->Fail(f->name, why);
    if (!ReadFileAt(f->file, f->pos, data, size * count, &got, &why)) {
      std::memset(data, 0, size * count);
      got = size * count;
    }
  }
  f->pos += static_cast<int64_t>(got);
  if (got < size * count) f->eof = true;
  return got / size;
}

int VsiEof(void* p) { return static_cast<VsiFile*>(p)->eof ? 1 : 0; }

// A write, a cut or a close that fails is kept for the job and then told
// to GDAL as done: the job fails whatever GDAL does next, and GDAL's own
// ways out of a failed write (libtiff's, as it closes a file) are not all
// safe to take. Once one failed, the writes that follow are not made.
size_t VsiWrite(void* p, const void* data, size_t size, size_t count) {
  auto* f = static_cast<VsiFile*>(p);
  if (size == 0 || count == 0) return 0;
  std::string why;
  if (!f->failed && !WriteFileAt(f->file, f->pos, data, size * count, &why)) {
    f->job->Fail(f->name, why);
    f->failed = true;
  }
  f->pos += static_cast<int64_t>(size * count);
  return count;
}

int VsiFlush(void*) { return 0; }  // every write is the system's already; Finish puts the file on the disk

int VsiTruncate(void* p, vsi_l_offset size) {
  auto* f = static_cast<VsiFile*>(p);
  std::string why;
  if (!f->failed && !CutFile(f->file, static_cast<int64_t>(size), &why)) {
    f->job->Fail(f->name, why);
    f->failed = true;
  }
  return 0;
}

int VsiClose(void* p) {
  std::unique_ptr<VsiFile> f(static_cast<VsiFile*>(p));
  std::string why;
  if (f->file != platform::kNoFile && !CloseOpenFile(f->file, &why)) f->job->Fail(f->name, why);
  return 0;
}

void InstallFileSystem() {
  VSIFilesystemPluginCallbacksStruct* cb = VSIAllocFilesystemPluginCallbacksStruct();
  cb->stat = VsiStat;
  cb->unlink = VsiUnlink;
  cb->rename = VsiRename;
  cb->open = VsiOpen;
  cb->tell = VsiTell;
  cb->seek = VsiSeek;
  cb->read = VsiRead;
  cb->eof = VsiEof;
  cb->write = VsiWrite;
  cb->flush = VsiFlush;
  cb->truncate = VsiTruncate;
  cb->close = VsiClose;
  VSIInstallPluginHandler(kPrefix, cb);
  VSIFreeFilesystemPluginCallbacksStruct(cb);
}

// A job's folder in the table while the job runs: GDAL's name for each of
// its files, and the first failure GDAL met with them.
class FolderInUse {
 public:
  explicit FolderInUse(PrivateFolder* folder) {
    if (folder == nullptr) return;
    job_.folder = folder;
    std::lock_guard<std::mutex> lock(g_jobs_mutex);
    k_ = g_next_job++;
    g_jobs[k_] = &job_;
  }
  ~FolderInUse() {
    if (k_ < 0) return;
    std::lock_guard<std::mutex> lock(g_jobs_mutex);
    g_jobs.erase(k_);
  }
  FolderInUse(const FolderInUse&) = delete;
  FolderInUse& operator=(const FolderInUse&) = delete;

  // GDAL's name for `file`: in the folder when it was made there.
  std::string PathOf(const OutputFile& file) const {
    if (k_ < 0 || file.folder() == nullptr) return file.temp_name();
    std::string path(kPrefix);
    path.append("/").append(std::to_string(k_)).append("/").append(file.gdal_name());
    return path;
  }
  // The first call on the folder's files that failed, named unless it was
  // on `file` itself; false when none did.
  bool Failed(const OutputFile& file, std::string* why) {
    std::lock_guard<std::mutex> lock(job_.mutex);
    if (job_.failure.empty()) return false;
    const std::string own = file.gdal_name() + ": ";
    *why = job_.failure.compare(0, own.size(), own) == 0 ? job_.failure.substr(own.size()) : job_.failure;
    return true;
  }

 private:
  FolderJob job_;
  int k_ = -1;
};

void StartGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    // GDAL writes nothing beside the files we name (no .aux.xml), and says
    // nothing: its messages are read back and carried up as ours, and its
    // failures on every thread are counted (KeepFailure).
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetErrorHandler(KeepFailure);
    GDALAllRegister();
    InstallFileSystem();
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
  const char* GetUnitType() override { return counts_ ? "" : unit_type_.c_str(); }
  void SetCounts() { counts_ = true; }
  void SetUnitType(const std::string& unit) { unit_type_ = unit; }
  // The cells hold Float32 values (their bits), `nodata` the empty ones'.
  void SetFloat(float nodata) {
    eDataType = GDT_Float32;
    float_nodata_ = nodata;
  }

 private:
  const GisCells cells_;
  bool counts_ = false;
  std::string unit_type_ = "m";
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
    // The unit of the altitudes: the point file's (a LAS file's vertical
    // unit), or else the CRS's vertical unit.
    if (!job.counts) band->SetUnitType(job.unit_type != "m" ? job.unit_type : VerticalUnitOf(srs));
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

// What GDAL wrote at `path` (GDAL's name of `out`), opened again by GDAL:
// the grid's size (unless `columns` is 0), and its last block read back
// from within the file's bytes (a TIFF's block offsets say where).
bool ReadBack(const std::string& path, int columns, int lines, std::string* why) {
  CPLErrorReset();
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (ds == nullptr) {
    const char* msg = CPLGetLastErrorMsg();
    *why = std::string("GDAL cannot open the file written") + (msg != nullptr && *msg != '\0' ? std::string(": ") + msg : "");
    return false;
  }
  bool ok = false;
  GDALRasterBandH band = GDALGetRasterCount(ds) >= 1 ? GDALGetRasterBand(ds, 1) : nullptr;
  const int x = GDALGetRasterXSize(ds), y = GDALGetRasterYSize(ds);
  int bx = 0, by = 0;
  if (band != nullptr) GDALGetBlockSize(band, &bx, &by);
  if (band == nullptr || bx <= 0 || by <= 0 || x <= 0 || y <= 0 || (columns > 0 && (x != columns || y != lines))) {
    *why = "the file written does not hold the grid";
  } else {
    const int last_x = (x - 1) / bx, last_y = (y - 1) / by;
    const char* offset = GDALGetMetadataItem(band, CPLSPrintf("BLOCK_OFFSET_%d_%d", last_x, last_y), "TIFF");
    const char* bytes = GDALGetMetadataItem(band, CPLSPrintf("BLOCK_SIZE_%d_%d", last_x, last_y), "TIFF");
    VSIStatBufL st;
    const bool sized = VSIStatL(path.c_str(), &st) == 0;
    std::vector<GByte> block(static_cast<size_t>(bx) * static_cast<size_t>(by) *
                             static_cast<size_t>(GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band))));
    if (!sized) {
      *why = "the file written is gone";
    } else if (offset != nullptr && bytes != nullptr &&
               std::strtoull(offset, nullptr, 10) + std::strtoull(bytes, nullptr, 10) >
                   static_cast<unsigned long long>(st.st_size)) {
      *why = "the file written is shorter than its last block";
    } else if (GDALReadBlock(band, last_x, last_y, block.data()) != CE_None) {
      const char* msg = CPLGetLastErrorMsg();
      *why = std::string("its last block cannot be read back") +
             (msg != nullptr && *msg != '\0' ? std::string(": ") + msg : "");
    } else {
      ok = true;
    }
  }
  GDALClose(ds);
  return ok;
}

// A file GDAL made in the job's folder, closed and known complete: no call
// on its files failed, on any thread, GDAL raised no failure on any thread
// since `since`, and it reads back (ReadBack); else *err says why.
bool CloseComplete(GDALDataset* ds, FolderInUse& use, const GisFile& out, const std::string& path, uint64_t since,
                   int columns, int lines, std::string* err) {
  GDALClose(GDALDataset::ToHandle(ds));
  std::string why;
  if (use.Failed(*out.file, &why) || FailedSince(since, &why) ||
      (CPLGetLastErrorType() == CE_Failure && (why = CPLGetLastErrorMsg(), true)) ||
      !ReadBack(path, columns, lines, &why) || use.Failed(*out.file, &why) || FailedSince(since, &why)) {
    *err = Shown(out.name) + ": cannot write the file: " + why;
    return false;
  }
  return true;
}

bool WriteRasterFile(const GisJob& job, GridDataset& src, FolderInUse& use, std::string* err) {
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
  const uint64_t since = g_gdal_failures.load(std::memory_order_acquire);
  const std::string path = use.PathOf(*tif.file);
  GDALDataset* out = driver->CreateCopy(path.c_str(), &src, FALSE, options.List(), OnProgress, &call);
  std::string why;
  if (out == nullptr) {
    *err = use.Failed(*tif.file, &why) ? Shown(tif.name) + ": cannot write the GeoTIFF: " + why
                                       : GdalFailure(Shown(tif.name) + ": cannot write the GeoTIFF");
    return false;
  }
  if (!CloseComplete(out, use, tif, path, since, src.GetRasterXSize(), src.GetRasterYSize(), err)) return false;
  if (!tif.file->Finish(&why)) {
    *err = Shown(tif.name) + ": cannot write the GeoTIFF: " + why;
    return false;
  }
  return true;
}

// The picture of a grid: its hillshade under the colour of its altitude,
// with the legend and the scale bar (preview_image.h), at most kPreviewSide
// pixels on its longest side: the grid reduced (mean of the cells) into
// memory first when it is larger, then shaded into memory, drawn, and
// written as a PNG with its world file. `metres` is the altitude of a cell
// value; `to_metre` the metres of the grid's X and Y unit, 0 for degrees
// (no scale bar).
constexpr int kPreviewSide = 1024;

struct DatasetCloser {
  void operator()(void* ds) const { GDALClose(ds); }
};
using OwnedDataset = std::unique_ptr<void, DatasetCloser>;

// `use`: the private folder GDAL writes the picture in, or null for one
// written by its temporary name (the mosaic's).
bool WritePicture(GDALDatasetH dem, double metres, double to_metre, const GisFile& png, const GisFile& world,
                  FolderInUse* use, StepProgress* progress, std::string* err) {
  const int cols = GDALGetRasterXSize(dem), lines = GDALGetRasterYSize(dem);
  const int longest = std::max(cols, lines);
  OwnedDataset reduced;
  int usage_error = FALSE;
  CPLErrorReset();
  if (longest > kPreviewSide) {
    auto side = [longest](int n) {
      return std::max(1, static_cast<int>(std::lround(static_cast<double>(n) * kPreviewSide / longest)));
    };
    std::string w = std::to_string(side(cols)), h = std::to_string(side(lines));
    const char* args[] = {"-of", "MEM", "-ot", "Float32", "-r", "average", "-outsize", w.c_str(), h.c_str(), nullptr};
    GDALTranslateOptions* o = GDALTranslateOptionsNew(const_cast<char**>(args), nullptr);
    StepCall call{progress, "picture"};
    GDALTranslateOptionsSetProgress(o, OnProgress, &call);
    reduced.reset(GDALTranslate("", dem, o, &usage_error));
    GDALTranslateOptionsFree(o);
    if (reduced == nullptr) {
      *err = GdalFailure(Shown(png.name) + ": cannot reduce the grid for the picture");
      return false;
    }
    dem = reduced.get();
  }
  // X and Y are metres (or the CRS's unit), the cells `metres` metres.
  std::string z = CPLSPrintf("%.17g", metres);
  const char* args[] = {"-of", "MEM", "-compute_edges", "-z", z.c_str(), nullptr};
  GDALDEMProcessingOptions* o = GDALDEMProcessingOptionsNew(const_cast<char**>(args), nullptr);
  StepCall call{progress, "hillshade"};
  GDALDEMProcessingOptionsSetProgress(o, OnProgress, &call);
  OwnedDataset shaded(GDALDEMProcessing("", dem, "hillshade", nullptr, o, &usage_error));
  GDALDEMProcessingOptionsFree(o);
  if (shaded == nullptr) {
    *err = GdalFailure(Shown(png.name) + ": cannot make the picture");
    return false;
  }
  PreviewMap map;
  map.width = GDALGetRasterXSize(dem);
  map.height = GDALGetRasterYSize(dem);
  const size_t n = static_cast<size_t>(map.width) * static_cast<size_t>(map.height);
  map.metres.resize(n);
  map.shade.resize(n);
  map.valid.assign(n, 1);
  GDALRasterBandH band = GDALGetRasterBand(dem, 1);
  if (GDALRasterIO(band, GF_Read, 0, 0, map.width, map.height, map.metres.data(), map.width, map.height,
                   GDT_Float64, 0, 0) != CE_None ||
      GDALRasterIO(GDALGetRasterBand(shaded.get(), 1), GF_Read, 0, 0, map.width, map.height, map.shade.data(),
                   map.width, map.height, GDT_Byte, 0, 0) != CE_None) {
    *err = GdalFailure(Shown(png.name) + ": cannot read the grid for the picture");
    return false;
  }
  int has_nodata = FALSE;
  const double nodata = GDALGetRasterNoDataValue(band, &has_nodata);
  for (size_t k = 0; k < n; ++k) {
    if (has_nodata != FALSE && (map.metres[k] == nodata || std::isnan(map.metres[k]))) map.valid[k] = 0;
    map.metres[k] *= metres;
  }
  double gt[6] = {0, 1, 0, 0, 0, 1};
  GDALGetGeoTransform(dem, gt);
  map.pixel_metres = to_metre > 0.0 ? gt[1] * to_metre : 0.0;
  const PreviewImage img = DrawPreview(map);

  GDALDriverH mem_driver = GDALGetDriverByName("MEM");
  GDALDriverH png_driver = GDALGetDriverByName("PNG");
  if (mem_driver == nullptr || png_driver == nullptr) {
    *err = Shown(png.name) + ": this GDAL has no PNG driver";
    return false;
  }
  OwnedDataset rgba(GDALCreate(mem_driver, "", img.width, img.height, 4, GDT_Byte, nullptr));
  if (rgba == nullptr) {
    *err = GdalFailure(Shown(png.name) + ": cannot make the picture");
    return false;
  }
  for (int b = 0; b < 4; ++b) {
    GDALRasterBandH out = GDALGetRasterBand(rgba.get(), b + 1);
    GDALSetRasterColorInterpretation(out, static_cast<GDALColorInterp>(GCI_RedBand + b));
    if (GDALRasterIO(out, GF_Write, 0, 0, img.width, img.height, const_cast<uint8_t*>(img.rgba.data()) + b,
                     img.width, img.height, GDT_Byte, 4, static_cast<GSpacing>(img.width) * 4) != CE_None) {
      *err = GdalFailure(Shown(png.name) + ": cannot make the picture");
      return false;
    }
  }
  CPLErrorReset();
  const uint64_t since = g_gdal_failures.load(std::memory_order_acquire);
  const std::string path = use != nullptr ? use->PathOf(*png.file) : png.file->temp_name();
  GDALDatasetH out = GDALCreateCopy(png_driver, path.c_str(), rgba.get(), FALSE, nullptr, nullptr, nullptr);
  std::string why;
  if (out == nullptr) {
    *err = use != nullptr && use->Failed(*png.file, &why) ? Shown(png.name) + ": cannot write the picture: " + why
                                                         : GdalFailure(Shown(png.name) + ": cannot write the picture");
    return false;
  }
  if (use != nullptr ? !CloseComplete(GDALDataset::FromHandle(out), *use, png, path, since, 0, 0, err)
                     : !CloseWritten(GDALDataset::FromHandle(out), png.name, err))
    return false;
  if (!png.file->Finish(&why)) {
    *err = Shown(png.name) + ": cannot write the picture: " + why;
    return false;
  }
  const std::string text = WorldFileText(gt);
  if (!world.file->Write(text.data(), text.size(), &why) || !world.file->Finish(&why)) {
    *err = Shown(world.name) + ": cannot write the world file: " + why;
    return false;
  }
  return true;
}

// The metres of the unit of `srs`'s X and Y: 1 with no CRS, 0 for degrees.
double MetresOfUnit(const OGRSpatialReference* srs) {
  if (srs == nullptr || srs->IsEmpty()) return 1.0;
  if (srs->IsGeographic()) return 0.0;
  return srs->GetLinearUnits(nullptr);
}

bool WritePreview(const GisJob& job, GridDataset& src, const OGRSpatialReference* srs, FolderInUse& use,
                  std::string* err) {
  return WritePicture(GDALDataset::ToHandle(&src), 1.0 / job.per_metre, MetresOfUnit(srs), job.picture, job.world,
                      &use, job.progress, err);
}

// A geographic CRS over an extent that cannot be degrees: the longitude
// (whichever of X and Y it is, by the CRS's axes as the data are read) not
// within -180 to 180 or the latitude not within -90 to 90. Empty when the
// extent fits, or the CRS is not geographic.
std::string WhyNotDegrees(const GisJob& job, const OGRSpatialReference& srs) {
  if (!srs.IsGeographic()) return std::string();
  const GisGeometry& g = job.geometry;
  const double x_max = g.x_min + static_cast<double>(job.cells.columns) * g.cell;
  const double y_min = g.y_max - static_cast<double>(job.cells.lines) * g.cell;
  bool x_is_latitude = false;
  const std::vector<int>& mapping = srs.GetDataAxisToSRSAxisMapping();
  if (!mapping.empty()) {
    OGRAxisOrientation orientation = OAO_Other;
    srs.GetAxis(nullptr, std::abs(mapping[0]) - 1, &orientation);
    x_is_latitude = orientation == OAO_North || orientation == OAO_South;
  }
  const double x_most = x_is_latitude ? 90.0 : 180.0, y_most = x_is_latitude ? 180.0 : 90.0;
  const bool x_fits = std::fabs(g.x_min) <= x_most && std::fabs(x_max) <= x_most;
  const bool y_fits = std::fabs(y_min) <= y_most && std::fabs(g.y_max) <= y_most;
  if (x_fits && y_fits) return std::string();
  return Shown(job.grid_name) + ": --srs " + Shown(job.srs) + " is a geographic coordinate system, in degrees, but the extent (X " +
         CPLSPrintf("%.17g", g.x_min) + " to " + CPLSPrintf("%.17g", x_max) + ", Y " + CPLSPrintf("%.17g", y_min) +
         " to " + CPLSPrintf("%.17g", g.y_max) + ") cannot be degrees (" + (x_is_latitude ? "X" : "Y") +
         " the latitude, within -90 to 90; " + (x_is_latitude ? "Y" : "X") +
         " the longitude, within -180 to 180): name the coordinate system the points are in";
}

bool SrsUnitNote(const std::string& text, std::string* note, std::string* err) {
  OGRSpatialReference srs;
  if (!ParseSrs(text, &srs, err)) return false;
  note->clear();
  if (srs.IsGeographic()) {
    *note = "--srs " + Shown(text) + ": a geographic coordinate system: the coordinates and the cell size are in degrees";
    return true;
  }
  const char* name = nullptr;
  const double to_metre = srs.GetLinearUnits(&name);
  if (to_metre != 1.0)
    *note = "--srs " + Shown(text) + ": its horizontal unit is the " + (name != nullptr ? name : "unnamed unit") +
            " (" + CPLSPrintf("%.12g", to_metre) + " m): the coordinates and the cell size are in that unit";
  return true;
}

bool WriteMosaicPicture(const std::string& vrt, const GisFile& png, const GisFile& world, StepProgress* progress,
                        std::string* err) {
  StartGdal();
  CPLErrorReset();
  OwnedDataset ds(GDALOpenEx(vrt.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (ds == nullptr) {
    *err = GdalFailure(Shown(png.name) + ": cannot open the mosaic for its picture");
    return false;
  }
  int has_scale = FALSE;
  double scale = GDALGetRasterScale(GDALGetRasterBand(ds.get(), 1), &has_scale);
  if (has_scale == FALSE) scale = 1.0;
  OGRSpatialReferenceH srs = GDALGetSpatialRef(ds.get());
  return WritePicture(ds.get(), scale, MetresOfUnit(OGRSpatialReference::FromHandle(srs)), png, world, nullptr,
                      progress, err);
}

bool CheckSrs(const std::string& srs, std::string* err) {
  OGRSpatialReference parsed;
  return ParseSrs(srs, &parsed, err);
}

bool WriteGisFiles(const GisJob& job, std::string* err) {
  StartGdal();
  OGRSpatialReference srs;
  if (!job.srs.empty() && !ParseSrs(job.srs, &srs, err)) return false;
  if (!job.srs.empty()) {
    std::string why = WhyNotDegrees(job, srs);
    if (!why.empty()) {
      *err = why;
      return false;
    }
  }
  if (job.srs_file.file != nullptr && !WriteSrsFile(job.srs_file, srs, err)) return false;
  if (job.raster.file == nullptr && job.picture.file == nullptr) return true;
  GridDataset src(job, job.srs.empty() ? nullptr : &srs);
  OutputFile* any = job.raster.file != nullptr ? job.raster.file : job.picture.file;
  FolderInUse use(any->folder());
  if (job.raster.file != nullptr) {
    if (job.float_cells)
      SetStatistics<float>(job.cells, src.GetRasterBand(1));
    else
      SetStatistics<int32_t>(job.cells, src.GetRasterBand(1));
    if (!job.options_record.empty()) src.SetMetadataItem("RASTERSMITH_OPTIONS", job.options_record.c_str());
    if (!WriteRasterFile(job, src, use, err)) return false;
  }
  return job.picture.file == nullptr || WritePreview(job, src, job.srs.empty() ? nullptr : &srs, use, err);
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

bool ReadRaster(const std::string& path, const std::string& srs, GisRaster* out, std::string* err) {
  StartGdal();
  CPLErrorReset();
  GDALDatasetH h = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (h == nullptr) {
    *err = Shown(path) + ": " + GdalFailure("cannot open the raster");
    return false;
  }
  std::unique_ptr<GDALDataset> ds(GDALDataset::FromHandle(h));
  *out = GisRaster{};
  out->lines = ds->GetRasterYSize();
  out->columns = ds->GetRasterXSize();
  out->bands = ds->GetRasterCount();
  if (ds->GetGeoTransform(out->transform) != CE_None) std::fill(std::begin(out->transform), std::end(out->transform), 0.0);
  const OGRSpatialReference* has = ds->GetSpatialRef();
  out->has_srs = has != nullptr && !has->IsEmpty();
  if (out->has_srs && has->GetName() != nullptr) out->srs_name = has->GetName();
  OGRSpatialReference asked;
  if (!srs.empty() && !ParseSrs(srs, &asked, err)) return false;
  out->same_srs = srs.empty() ? !out->has_srs : out->has_srs && has->IsSame(&asked) != 0;
  if (out->bands < 1) return true;
  GDALRasterBand* band = ds->GetRasterBand(1);
  out->type = GDALGetDataTypeName(band->GetRasterDataType());
  int ok = 0;
  out->nodata = band->GetNoDataValue(&ok);
  out->has_nodata = ok != 0;
  out->scale = band->GetScale();
  out->unit_type = band->GetUnitType();
  if (band->GetRasterDataType() != GDT_Int32) return true;
  out->cells.resize(static_cast<size_t>(out->lines) * static_cast<size_t>(out->columns));
  if (band->RasterIO(GF_Read, 0, 0, static_cast<int>(out->columns), static_cast<int>(out->lines), out->cells.data(),
                     static_cast<int>(out->columns), static_cast<int>(out->lines), GDT_Int32, 0, 0) != CE_None) {
    *err = Shown(path) + ": " + GdalFailure("cannot read the raster's cells");
    return false;
  }
  return true;
}

// Why `tile` stays out of the mosaic; empty when it goes in. The lattice is
// that of the first tile taken, whose geotransform is `first` (here set by
// that tile, when `first_taken` is false, as is its coordinate system,
// `first_srs`), named after the first of all, `first_name`: the same cell,
// a corner a whole number of cells away and the same coordinate system (or
// none for both); a tile in another unit than `scale` would not mix
// either.
std::string WhyLeftOut(const std::string& tile, double scale, bool first_taken, double first[6],
                       OGRSpatialReference* first_srs, const std::string& first_name) {
  CPLErrorReset();
  GDALDatasetH ds = GDALOpenEx(tile.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (ds == nullptr) return GdalFailure(Shown(tile) + ": cannot be opened");
  double gt[6];
  bool placed = GDALGetGeoTransform(ds, gt) == CE_None && gt[2] == 0.0 && gt[4] == 0.0;
  int has_scale = FALSE;
  double tile_scale = GDALGetRasterCount(ds) == 1 ? GDALGetRasterScale(GDALGetRasterBand(ds, 1), &has_scale) : 0;
  OGRSpatialReference srs;
  const OGRSpatialReference* tile_srs = GDALDataset::FromHandle(ds)->GetSpatialRef();
  if (tile_srs != nullptr) srs = *tile_srs;
  GDALClose(ds);
  if (!placed) return Shown(tile) + ": has no north-up geotransform";
  if (has_scale != FALSE && std::fabs(tile_scale - scale) > 1e-12 * scale)
    return Shown(tile) + ": its cells are not in this run's unit (scale " + CPLSPrintf("%.17g", tile_scale) + ")";
  if (!first_taken) {
    std::copy(gt, gt + 6, first);
    *first_srs = srs;
    return std::string();
  }
  if (srs.IsEmpty() != first_srs->IsEmpty() || (!srs.IsEmpty() && !srs.IsSame(first_srs)))
    return Shown(tile) + ": its coordinate system is not that of " + Shown(first_name);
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

// The statistics of the mosaic's band, its empty cells left out, set on the
// band: read a block of lines at a time, the tiles' files left as they are.
bool MosaicStatistics(GDALRasterBandH band, StepProgress* progress) {
  StepCall call{progress, "statistics"};
  const int cols = GDALGetRasterBandXSize(band), lines = GDALGetRasterBandYSize(band);
  int has_nodata = FALSE;
  const double nodata = GDALGetRasterNoDataValue(band, &has_nodata);
  const int step = std::max(1, std::min(lines, static_cast<int>((int64_t{4} << 20) / std::max(cols, 1))));
  std::vector<double> values(static_cast<size_t>(cols) * static_cast<size_t>(step));
  double lo = 0, hi = 0, sum = 0, squares = 0;
  int64_t count = 0;
  for (int i = 0; i < lines; i += step) {
    const int n = std::min(step, lines - i);
    if (GDALRasterIO(band, GF_Read, 0, i, cols, n, values.data(), cols, n, GDT_Float64, 0, 0) != CE_None) return false;
    for (size_t k = 0; k < static_cast<size_t>(cols) * static_cast<size_t>(n); ++k) {
      const double v = values[k];
      if ((has_nodata != FALSE && v == nodata) || std::isnan(v)) continue;
      if (count == 0 || v < lo) lo = v;
      if (count == 0 || v > hi) hi = v;
      sum += v;
      squares += v * v;
      ++count;
    }
    if (OnProgress(static_cast<double>(i + n) / lines, nullptr, &call) == FALSE) return false;
  }
  if (count == 0) return true;  // no cell holds a value: no statistics to give
  const double mean = sum / static_cast<double>(count);
  const double variance = std::max(0.0, squares / static_cast<double>(count) - mean * mean);
  return GDALSetRasterStatistics(band, lo, hi, mean, std::sqrt(variance)) == CE_None;
}

bool BuildMosaic(OutputFile& vrt, const std::vector<std::string>& tiles, double scale, StepProgress* progress,
                 std::vector<std::string>* left_out, std::string* err) {
  StartGdal();
  std::vector<std::string> fit;
  double first[6] = {0, 0, 0, 0, 0, 0};
  OGRSpatialReference first_srs;
  for (const std::string& tile : tiles) {
    std::string why = WhyLeftOut(tile, scale, !fit.empty(), first, &first_srs, tiles.front());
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
  if (scale > 0) {  // altitudes; counts have no unit
    GDALSetRasterScale(band, scale);
    GDALSetRasterOffset(band, 0.0);
    GDALSetRasterUnitType(band, "m");
  }
  // The mosaic's statistics, in the VRT itself, so that a GIS reading it
  // finds them there. Read line by line here rather than by GDAL's
  // ComputeStatistics, which takes a simple mosaic's statistics tile by
  // tile and so writes them beside each raw tile (its .stx).
  if (!MosaicStatistics(band, progress)) {
    GDALClose(out);
    *err = GdalFailure(Shown(vrt.final_name()) + ": cannot compute the statistics of the mosaic");
    return false;
  }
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
    [](const std::string& path, const std::string& srs, GisRaster* out, std::string* err) {
      return Guarded(err, [&] { return ReadRaster(path, srs, out, err); });
    },
    [](const std::string& srs, std::string* note, std::string* err) {
      return Guarded(err, [&] { return SrsUnitNote(srs, note, err); });
    },
    [](const std::string& vrt, const GisFile& picture, const GisFile& world, StepProgress* progress,
       std::string* err) { return Guarded(err, [&] { return WriteMosaicPicture(vrt, picture, world, progress, err); }); },
};

}  // namespace
}  // namespace qrs

#ifdef _WIN32
extern "C" __declspec(dllexport) const qrs::GisModule* rastersmith_gis_module() { return &qrs::kModule; }
#else
extern "C" const qrs::GisModule* rastersmith_gis_module() { return &qrs::kModule; }
#endif
