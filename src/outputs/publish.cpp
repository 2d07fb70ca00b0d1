#include "outputs/publish.h"

#include <utility>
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
  const int32_t counts[2] = {set.lowest_count, set.highest_count};
  std::string text = WithCrLf(DescriptorText(made, answers, set.has_count_range ? counts : nullptr));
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
// header) last: it tells a complete set. What stood at the names before
// (and an earlier run's GIS files this run does not write) is kept aside
// until every new file stands under its name and the folder is on the
// disk; on any failure the names go back to what they were.
bool PublishAll(ResultSet& set, std::string* err) {
  std::string why;
  std::vector<ResultFile> outputs = ResultFiles(set);
  EarlierSet earlier;
  auto undo = [&](std::string message) {
    std::string failed;
    if (!earlier.PutBack(&failed)) message.append("\n").append(Shown(failed));
    *err = std::move(message);
    return false;
  };
  for (const ResultFile& o : outputs)
    if (!earlier.SetAside(o.file->final_name(), &why))
      return undo(Shown(*o.name) + ": cannot set the earlier file aside: " + why);
  for (const std::string* name : StaleNames(set))
    if (!earlier.SetAside(NativeName(set, *name), &why))
      return undo(Shown(*name) + ": cannot set the earlier file aside: " + why);
  for (const ResultFile& o : outputs) {
    if (!o.file->Publish(&why)) return undo(Shown(*o.name) + ": cannot put the file in place: " + why);
  }
  if (!outputs.empty() && !SyncFolderOf(NativeName(set, *outputs.front().name), &why))
    return undo(Shown(*outputs.front().name) + ": cannot put the folder's entries on the disk: " + why);
  if (!earlier.Drop(&why)) {
    *err = Shown(why);
    return false;
  }
  return true;
}

}  // namespace

bool CreateOutputs(ResultSet& set, std::string* err) {
  std::string why;
  for (const ResultFile& o : ResultFiles(set)) {
    // GDAL's files, and the scratch files it makes beside them, go in a
    // folder of the run's own, reached through the program alone.
    bool made = o.gdal_writes ? (set.gdal_folder.made() ||
                                 set.gdal_folder.Make(NativeName(set, set.base + "_lidar_m4"), &why)) &&
                                    o.file->CreateIn(set.gdal_folder, NativeName(set, *o.name), &why) &&
                                    o.file->HandOver(&why)
                              : o.file->Create(NativeName(set, *o.name), &why);
    if (!made) {
      *err = Shown(*o.name) + ": cannot create the " + o.what + " file: " + why;
      return false;
    }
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
  // First, so that the file put in place last (the header, or else the
  // GeoTIFF) is also the last one written.
  if (!r.options_record.empty()) {
    std::string why;
    if (!set.options.Write(r.options_record.data(), r.options_record.size(), &why) || !set.options.Finish(&why)) {
      *err = Shown(set.options_name) + ": cannot write the options file: " + why;
      return false;
    }
  }
  if (MakesGisFiles(r) && !WriteGisFiles(set, made, answers, err)) return false;
  if (r.legacy && !WriteLegacyFiles(set, made, answers, err)) return false;
  if (!PublishAll(set, err)) return false;
  std::string why;
  if (!set.gdal_folder.Remove(&why)) {
    *err = Shown(why);
    return false;
  }
  set.lock.Release();
  return true;
}

void DiscardOutputs(ResultSet& set, std::string* err) {
  for (OutputFile* f : {&set.raster, &set.descriptor, &set.header, &set.prj, &set.tif, &set.png, &set.options, &set.pgw}) {
    std::string why;
    if (!f->Discard(&why)) err->append("\n").append(Shown(why));
  }
  std::string why;
  if (!set.gdal_folder.Remove(&why)) err->append("\n").append(Shown(why));
  set.lock.Release();
}

}  // namespace qrs
