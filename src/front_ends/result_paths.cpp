/*
 * Derives the names of a point file's results from the options and decides whether results already
 * on disk can stand. ResultBase gives the common base, and the suffixes are added to it by
 * TileFile or by SetResultNames. OptionsRecord writes the options as text, which a caller puts
 * into request.options_record. ResultIsCurrent then compares file times and, when that record is
 * not empty, the stored options file with it.
 */
#include "front_ends/result_paths.h"

#include <string_view>
#include <vector>

#include "base/text_format.h"
#include "outputs/result_files.h"
#include "platform/platform.h"

namespace qrs {

namespace {

// Whether `name` ends with `ext` (lower case), in any case.
bool EndsWithAnyCase(const std::string& name, std::string_view ext) {
  if (name.size() < ext.size()) return false;
  for (size_t k = 0; k < ext.size(); ++k) {
    char c = name[name.size() - ext.size() + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ext[k]) return false;
  }
  return true;
}

// A path's folder (up to its last separator of this system's, on Windows a
// backslash too), byte for byte as given, and its file name. Not
// std::filesystem::path: on Windows it holds the name widened by the C++
// library's own rules, not by the ANSI code page the platform layer widens
// with, and it takes the drive of "C:t.xyz" apart from the name, which
// --out-dir would drop.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  // "a/b.xyz" splits into "a/" and "b.xyz"; the folder keeps its separator, so folder + name is
  // the path again.
  size_t slash = path.find_last_of(kPathSeparators);
  *folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string WithoutKnownExtensions(const std::string& name) {
  static constexpr std::string_view kExtensions[] = {".xyz", ".txt", ".csv", ".las",  ".laz", ".raw", ".hdr",
                                                     ".prj", ".tif", ".tiff", ".png", ".vrt"};
  std::string base = name;
  // The .gz goes first, so that the extension under it is found. Only one more is taken off after
  // it: "a.tif.xyz" becomes "a.tif".
  if (EndsWithAnyCase(base, ".gz") && base.size() > 3) base.resize(base.size() - 3);
  for (std::string_view ext : kExtensions)
    if (EndsWithAnyCase(base, ext)) {
      // Returns the name as it came, .gz included, so ".xyz.gz" stays whole and no result gets an
      // empty base.
      if (base.size() == ext.size()) return name;  // all extension
      base.resize(base.size() - ext.size());
      return base;
    }
  return base;
}

std::string ResultBase(const Options& o, const std::string& file) {
  std::string folder, name;
  // -o wins over --out-dir, and the point file's own name then plays no part.
  if (!o.output.empty()) {
    SplitPath(o.output, &folder, &name);
    return folder + WithoutKnownExtensions(name);
  }
  SplitPath(file, &folder, &name);
  name = WithoutKnownExtensions(name);
  if (o.out_dir.empty()) return folder + name;
  std::string dir = o.out_dir;
  // Without a separator find_last_of gives npos, which differs from size() - 1 too, so "out"
  // becomes "out/". dir is not empty here, so size() - 1 does not wrap.
  if (dir.find_last_of(kPathSeparators) != dir.size() - 1) dir += '/';
  return dir + name;
}

std::string TileFile(const Options& o, const std::string& file, const OutputRequest& request) {
  std::string base = ResultBase(o, file);
  // RunSurvey adds the same two suffixes to its tiles for the mosaic; change them together.
  return base + (request.raster != RasterFormat::kNone ? "_lidar_m4.tif" : "_lidar_m4.raw");
}

std::vector<std::string> ResultFiles(const std::string& base, const OutputRequest& request) {
  ResultSet set;
  set.request = request;
  SetResultNames(set, base);
  return ResultNames(set);
}

// HoldsRecord compares this text byte for byte, so changing a word, a line or their order makes
// results recorded earlier count as out of date.
std::string OptionsRecord(const Options& o) {
  // "none" keeps an option that was not given apart from one given as 0; the 0 of value_or is not
  // written.
  auto given = [](bool is, double v) { return is ? FormatShortest(v) : std::string("none"); };
  std::string formats;
  for (const std::string& f : o.formats) formats += (formats.empty() ? "" : ",") + f;
  std::string t = "rastersmith 1.0: the options of this result\n";
  t += "unit " + o.unit + "\n";
  t += "cell " + (o.cell ? FormatShortest(*o.cell) : std::string("5, the dialogue's")) + "\n";
  t += std::string("align ") + (o.align ? "yes" : "no") + "\n";
  t += std::string("align-edges ") + (o.align_edges ? "yes" : "no") + "\n";
  // Written as typed, so "0,0,10,10" and "0,0,10.0,10" count as different extents.
  t += "extent " + (o.bounded ? o.extent : std::string("the records'")) + "\n";
  t += "round " + o.round + "\n";
  t += "stat " + o.stat + "\n";
  t += "nodata " + given(o.nodata.has_value(), o.nodata.value_or(0)) + "\n";
  t += "background " + given(o.background.has_value(), o.background.value_or(0)) + "\n";
  t += "srs " + (o.srs.empty() ? std::string("none") : o.srs) + "\n";
  // No --format reads the same as --format raw, so naming the default does not make a result
  // stale; compress does likewise with deflate.
  t += "format " + (formats.empty() ? std::string("raw") : formats) + "\n";
  t += "columns " + (o.columns.empty() ? std::string("none") : o.columns) + "\n";
  t += "keep " + (o.keep.empty() ? std::string("all") : o.keep) + "\n";
  t += "drop " + (o.drop.empty() ? std::string("none") : o.drop) + "\n";
  t += "returns " + o.returns + "\n";
  t += "z-range " + (o.z_range.empty() ? std::string("any") : o.z_range) + "\n";
  t += std::string("withheld ") + (o.keep_withheld ? "kept" : "dropped") + "\n";
  t += "fill " + given(o.fill.has_value(), o.fill.value_or(0)) + "\n";
  t += "subtract " + (o.subtract.empty() ? std::string("none") : o.subtract) + "\n";
  t += "type " + o.type + "\n";
  t += "method " + o.method + "\n";
  t += "max-edge " + given(o.max_edge.has_value(), o.max_edge.value_or(0)) + "\n";
  t += "radius " + given(o.radius.has_value(), o.radius.value_or(0)) + "\n";
  t += "power " + FormatShortest(o.power) + "\n";
  t += "min-points " + FormatD(o.min_points) + "\n";
  t += std::string("fill-interior ") + (o.fill_interior ? "yes" : "no") + "\n";
  t += "compress " + o.compress.value_or("deflate") + "\n";
  t += "lerc-max-error " + given(o.lerc_max_error.has_value(), o.lerc_max_error.value_or(0)) + "\n";
  t += "pixel-size " + o.pixel_size + "\n";
  return t;
}

namespace {

// The options file holds exactly `record`.
bool HoldsRecord(const std::string& name, const std::string& record) {
  InputFile f;
  std::string why;
  FileStamp s;
  // The size is compared first, so a longer file that merely begins with the record is refused
  // without being read.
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
  // A file whose stamp cannot be had makes the result not current. The check for an empty list
  // must come before names.back().
  if (!StampOf(file, &in) || names.empty() || !StampOf(names.back(), &last)) return false;
  for (const std::string& name : names) {
    FileStamp s;
    // Equal times pass. With the point file at 100, a raster at 105 and the last file at 107 are
    // current; a raster at 109 beside that last file is not, as when a later run stopped before
    // putting its last file in place.
    if (!StampOf(name, &s) || s.mtime_ns < in.mtime_ns || last.mtime_ns < s.mtime_ns) return false;
  }
  return request.options_record.empty() || HoldsRecord(set.options_name, request.options_record);
}

}  // namespace qrs
