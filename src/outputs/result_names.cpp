#include "outputs/result_names.h"

namespace qrs {

void SetResultNames(Conversion& c, const std::string& base) {
  c.nomres = base;
  c.nomim2 = base + "_lidar_m4.raw";
  c.nomdescr2 = base + "_lidar_m4.txt";
  c.nomhdr2 = base + "_lidar_m4.hdr";
  c.nomtif = base + "_lidar_m4.tif";
  c.nomprj = base + "_lidar_m4.prj";
  c.nompng = base + "_lidar_m4.png";
}

std::vector<ResultFile> ResultFiles(Conversion& c) {
  const OutputRequest& r = c.request;
  std::vector<ResultFile> v;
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

std::vector<std::string> ResultNames(Conversion& c) {
  std::vector<std::string> names;
  for (const ResultFile& o : ResultFiles(c)) names.push_back(*o.name);
  return names;
}

}  // namespace qrs
