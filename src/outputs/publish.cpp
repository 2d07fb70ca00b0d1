#include "outputs/publish.h"

#include <vector>

#include "base/text_format.h"
#include "outputs/gis.h"
#include "outputs/legacy_texts.h"
#include "outputs/raster_writer.h"
#include "outputs/result_names.h"
#include "platform/platform.h"

namespace qrs {

namespace {

// The raster, the descriptor and the header, each finished (on the disk)
// under its temporary name.
bool WriteLegacyFiles(ResultSet& set, const ConvertedGrid& made, const DescriptorAnswers& answers,
                      std::string* err) {
  if (!WriteRaster(set, made.grid, err)) return false;
  std::string why;
  std::string text = WithCrLf(DescriptorText(made, answers));
  if (!set.descriptor.Write(text.data(), text.size(), &why) || !set.descriptor.Finish(&why)) {
    *err = Shown(set.descriptor_name) + ": cannot write the descriptor file: " + why;
    return false;
  }
  std::string header = HeaderText(made, answers, set.request);
  if (!set.header.Write(header.data(), header.size(), &why) || !set.header.Finish(&why)) {
    *err = Shown(set.header_name) + ": cannot write the header file: " + why;
    return false;
  }
  return true;
}

// All are on the disk before any takes its final name, the last one (the
// header) last: it tells a complete set.
bool PublishAll(ResultSet& set, std::string* err) {
  std::string why;
  std::vector<ResultFile> outputs = ResultFiles(set);
  for (const ResultFile& o : outputs) {
    if (!o.file->Publish(&why)) {
      *err = Shown(*o.name) + ": cannot put the file in place: " + why;
      return false;
    }
  }
  if (!outputs.empty() && !SyncFolderOf(NativeName(set, *outputs.front().name), &why)) {
    *err = Shown(*outputs.front().name) + ": cannot put the folder's entries on the disk (the new files stand " +
           "under their names, but a power cut could undo that): " + why;
    return false;
  }
  return true;
}

}  // namespace

bool CreateOutputs(ResultSet& set, std::string* err) {
  std::string why;
  for (const ResultFile& o : ResultFiles(set)) {
    if (!o.file->Create(NativeName(set, *o.name), &why) || (o.gdal_writes && !o.file->HandOver(&why))) {
      *err = Shown(*o.name) + ": cannot create the " + o.what + " file: " + why;
      return false;
    }
  }
  // The COG driver keeps its overviews beside the COG while it writes it.
  if (set.request.raster == RasterFormat::kCog && !set.cog_scratch.Guard(set.tif.temp_name() + ".ovr.tmp", &why)) {
    *err = Shown(set.tif_name) + ": " + why;
    return false;
  }
  // Taken once this run's own files are made, so that what cannot be created
  // is said first; until it is held nothing but those files is touched.
  // The lock file is named after the result: .O_lidar_m4.lock.
  const std::string result = set.base + "_lidar_m4";
  if (!set.lock.Acquire(NativeName(set, result), &why)) {
    *err = Shown(result) + ": " + Shown(why);
    return false;
  }
  return true;
}

bool WriteOutputs(ResultSet& set, const ConvertedGrid& made, const DescriptorAnswers& answers, std::string* err) {
  const OutputRequest& r = set.request;
  if (MakesGisFiles(r) && !WriteGisFiles(set, made, answers, err)) return false;
  std::string why;
  if (!set.cog_scratch.Remove(&why)) {
    *err = Shown(set.tif_name) + ": " + why;
    return false;
  }
  if (r.legacy && !WriteLegacyFiles(set, made, answers, err)) return false;
  if (!PublishAll(set, err)) return false;
  set.lock.Release();
  return true;
}

void DiscardOutputs(ResultSet& set, std::string* err) {
  for (OutputFile* f : {&set.raster, &set.descriptor, &set.header, &set.prj, &set.tif, &set.png, &set.pgw}) {
    std::string why;
    if (!f->Discard(&why)) err->append("\n").append(Shown(why));
  }
  std::string why;
  if (!set.cog_scratch.Remove(&why)) err->append("\n").append(Shown(why));
  set.lock.Release();
}

}  // namespace qrs
