/*
 * Derives the result files' names from one base and turns the set's request into two lists, the
 * files to write and the leftovers to remove. SetResultNames has to run first, because both lists
 * point at the name strings it fills in. Those pointers lead into the set itself, so the set must
 * outlive the lists.
 */
#include "outputs/result_names.h"

namespace qrs {

namespace {

// "m.vrt" (any case) less its suffix; another name as it is.
std::string WithoutVrtSuffix(const std::string& vrt) {
  const size_t n = vrt.size();
  // The length test keeps the indices in range and leaves a bare ".vrt" whole. Setting bit 0x20
  // folds ASCII capitals, so "m.VRT" (n = 5) matches and is cut to "m".
  if (n > 4 && vrt[n - 4] == '.' && (vrt[n - 3] | 0x20) == 'v' && (vrt[n - 2] | 0x20) == 'r' && (vrt[n - 1] | 0x20) == 't')
    return vrt.substr(0, n - 4);
  return vrt;
}

}  // namespace

void SetResultNames(ResultSet& set, const std::string& base) {
  set.base = base;
  set.raster_name = base + "_lidar_m4.raw";
  set.descriptor_name = base + "_lidar_m4.txt";
  set.header_name = base + "_lidar_m4.hdr";
  set.tif_name = base + "_lidar_m4.tif";
  set.prj_name = base + "_lidar_m4.prj";
  set.png_name = base + "_lidar_m4.png";
  set.options_name = base + "_lidar_m4.options";
  set.pgw_name = base + "_lidar_m4.pgw";
}

std::vector<ResultFile> ResultFiles(ResultSet& set) {
  const OutputRequest& r = set.request;
  std::vector<ResultFile> v;
  if (!r.options_record.empty()) v.push_back({&set.options, &set.options_name, "options", false});
  if (r.legacy && !r.srs.empty()) v.push_back({&set.prj, &set.prj_name, "coordinate system", false});
  if (r.raster != RasterFormat::kNone) v.push_back({&set.tif, &set.tif_name, "GeoTIFF", true});
  if (r.preview) v.push_back({&set.png, &set.png_name, "picture", true});
  if (r.preview) v.push_back({&set.pgw, &set.pgw_name, "world", false});
  if (r.legacy) {
    v.push_back({&set.raster, &set.raster_name, "raster", false});
    v.push_back({&set.descriptor, &set.descriptor_name, "descriptor", false});
    v.push_back({&set.header, &set.header_name, "header", false});
  }
  return v;
}

std::vector<const std::string*> StaleNames(const ResultSet& set) {
  const OutputRequest& r = set.request;
  std::vector<const std::string*> v;
  // Each condition here excludes its counterpart in ResultFiles, so no name is both written and
  // removed; change the two together.
  if (r.legacy && r.srs.empty()) v.push_back(&set.prj_name);
  if (r.raster == RasterFormat::kNone) v.push_back(&set.tif_name);
  if (!r.preview) v.push_back(&set.png_name);
  if (!r.preview) v.push_back(&set.pgw_name);
  // An earlier record of options would describe files this run replaces.
  if (r.options_record.empty()) v.push_back(&set.options_name);
  return v;
}

std::string MosaicPictureName(const std::string& vrt) { return WithoutVrtSuffix(vrt) + ".png"; }
std::string MosaicWorldName(const std::string& vrt) { return WithoutVrtSuffix(vrt) + ".pgw"; }

std::vector<std::string> ResultNames(ResultSet& set) {
  std::vector<std::string> names;
  // Copies the strings, so this list stays valid after the set is gone.
  for (const ResultFile& o : ResultFiles(set)) names.push_back(*o.name);
  return names;
}

}  // namespace qrs
