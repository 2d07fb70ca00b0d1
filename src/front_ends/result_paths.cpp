#include "front_ends/result_paths.h"

#include <vector>

#include "outputs/result_files.h"
#include "platform/platform.h"

namespace qrs {

std::string ResultBase(const Options& o, const std::string& file) {
  if (!o.output.empty()) return o.output;
  // The folder ends at the last separator of this system's (on Windows a
  // backslash too), byte for byte as given. Not std::filesystem::path: on
  // Windows it holds the name widened by the C++ library's own rules, not
  // by the ANSI code page the platform layer widens with, and it takes the
  // drive of "C:t.xyz" apart from the name, which --out-dir would drop.
  size_t slash = file.find_last_of(kPathSeparators);
  std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  for (const std::string ext : {".xyz.gz", ".xyz"})
    if (name.ends_with(ext) && name.size() > ext.size()) {
      name.resize(name.size() - ext.size());
      break;
    }
  if (o.out_dir.empty()) return folder + name;
  std::string dir = o.out_dir;
  if (dir.find_last_of(kPathSeparators) != dir.size() - 1) dir += '/';
  return dir + name;
}

std::string TileFile(const Options& o, const std::string& file, const OutputRequest& request) {
  std::string base = ResultBase(o, file);
  return base + (request.raster != RasterFormat::kNone ? "_lidar_m4.tif" : "_lidar_m4.raw");
}

std::vector<std::string> ResultFiles(const std::string& base, const OutputRequest& request) {
  ResultSet set;
  set.request = request;
  SetResultNames(set, base);
  return ResultNames(set);
}

bool ResultIsCurrent(const std::string& file, const std::string& base, const OutputRequest& request) {
  std::vector<std::string> names = ResultFiles(base, request);
  FileStamp in, last;
  if (!StampOf(file, &in) || names.empty() || !StampOf(names.back(), &last)) return false;
  for (const std::string& name : names) {
    FileStamp s;
    if (!StampOf(name, &s) || s.mtime_ns < in.mtime_ns || last.mtime_ns < s.mtime_ns) return false;
  }
  return true;
}

}  // namespace qrs
