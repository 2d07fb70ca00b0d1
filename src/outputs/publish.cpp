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
bool WriteLegacyFiles(Conversion& c, std::string* err) {
  if (!WriteRaster(c, err)) return false;
  std::string why;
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
  return true;
}

// All are on the disk before any takes its final name, the last one (the
// header) last: it tells a complete set.
bool PublishAll(Conversion& c, std::string* err) {
  std::string why;
  std::vector<ResultFile> outputs = ResultFiles(c);
  for (const ResultFile& o : outputs) {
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
  return true;
}

}  // namespace

bool CreateOutputs(Conversion& c, std::string* err) {
  std::string why;
  for (const ResultFile& o : ResultFiles(c)) {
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

bool WriteOutputs(Conversion& c, std::string* err) {
  const OutputRequest& r = c.request;
  if (MakesGisFiles(r) && !WriteGisFiles(c, err)) return false;
  std::string why;
  if (!c.cog_scratch.Remove(&why)) {
    *err = Shown(c.nomtif) + ": " + why;
    return false;
  }
  if (r.legacy && !WriteLegacyFiles(c, err)) return false;
  if (!PublishAll(c, err)) return false;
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
