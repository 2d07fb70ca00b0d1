#include "front_ends/result_paths.h"

#include <vector>

#include "base/text_format.h"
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

std::string OptionsRecord(const Options& o) {
  auto given = [](bool is, double v) { return is ? FormatShortest(v) : std::string("none"); };
  std::string formats;
  for (const std::string& f : o.formats) formats += (formats.empty() ? "" : ",") + f;
  std::string t = "rastersmith 1.0: the options of this result\n";
  t += "unit " + o.unit + "\n";
  t += "cell " + (o.cell ? FormatShortest(*o.cell) : std::string("5, the dialogue's")) + "\n";
  t += std::string("align ") + (o.align ? "yes" : "no") + "\n";
  t += "stat " + o.stat + "\n";
  t += "nodata " + given(o.nodata.has_value(), o.nodata.value_or(0)) + "\n";
  t += "background " + given(o.background.has_value(), o.background.value_or(0)) + "\n";
  t += "srs " + (o.srs.empty() ? std::string("none") : o.srs) + "\n";
  t += "format " + (formats.empty() ? std::string("raw") : formats) + "\n";
  t += "columns " + (o.columns.empty() ? std::string("none") : o.columns) + "\n";
  t += "keep " + (o.keep.empty() ? std::string("all") : o.keep) + "\n";
  t += "fill " + given(o.fill.has_value(), o.fill.value_or(0)) + "\n";
  t += "pixel-size " + o.pixel_size + "\n";
  return t;
}

namespace {

// The options file holds exactly `record`.
bool HoldsRecord(const std::string& name, const std::string& record) {
  InputFile f;
  std::string why;
  FileStamp s;
  if (!f.Open(name, &why) || !f.Stamp(&s, &why) || s.size != static_cast<int64_t>(record.size())) return false;
  std::string text(record.size(), '\0');
  size_t got = 0;
  return f.ReadAt(0, text.data(), text.size(), &got, &why) && got == text.size() && text == record;
}

}  // namespace

bool ResultIsCurrent(const std::string& file, const std::string& base, const OutputRequest& request) {
  ResultSet set;
  set.request = request;
  SetResultNames(set, base);
  std::vector<std::string> names = ResultNames(set);
  FileStamp in, last;
  if (!StampOf(file, &in) || names.empty() || !StampOf(names.back(), &last)) return false;
  for (const std::string& name : names) {
    FileStamp s;
    if (!StampOf(name, &s) || s.mtime_ns < in.mtime_ns || last.mtime_ns < s.mtime_ns) return false;
  }
  return request.options_record.empty() || HoldsRecord(set.options_name, request.options_record);
}

}  // namespace qrs
