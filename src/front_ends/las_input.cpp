/*
 * Joins a LAS file's header to the run: its coordinate system and vertical unit go into the output
 * request, and a reader of its records is made with the filter from the options. What the user
 * should know beforehand is gathered as notes for the caller to print. Once the file has been
 * read, the reader's counts become one line of the report.
 */
#include "front_ends/las_input.h"

#include "base/text_format.h"
#include "outputs/gis.h"

namespace qrs {

namespace {

// A coordinate system in one line: the name a WKT gives it (its first
// quoted text), or the codes as they are.
std::string CrsName(const std::string& crs) {
  // A missing opening quote passes npos on to `close`, so one test covers both quotes; text
  // without a quoted part, such as EPSG:2154, comes back whole.
  const size_t open = crs.find('"');
  const size_t close = open == std::string::npos ? open : crs.find('"', open + 1);
  if (close == std::string::npos) return crs;
  return crs.substr(open + 1, close - open - 1);
}

}  // namespace

bool OpenLas(const Options& o, const TextSource& f, const std::string& label, OutputRequest* request, LasInput* in,
             std::string* err) {
  LasHeader& h = in->header;
  if (!ReadLasHeader(f, label, &h, err)) return false;
  in->notes = h.notes;
  if (!h.crs.empty()) {
    std::string why;
    if (!o.srs.empty()) {
      // Compared as text, so two spellings of the same system still give the note.
      if (o.srs != h.crs)
        in->notes.push_back(label + ": --srs " + o.srs + " is taken, not the coordinate system of " + h.crs_from +
                            " (" + CrsName(h.crs) + ")");
    } else if (CheckSrs(h.crs, &why)) {
      request->srs = h.crs;
    } else {
      // A system that CheckSrs refuses is no failure: the request keeps the srs it had.
      in->notes.push_back(label + ": the coordinate system of " + h.crs_from + " is ignored: " + why);
    }
  }
  request->unit_type = h.vertical_unit;
  if (h.vertical_unit != "m")
    in->notes.push_back(label + ": its vertical unit is the " + (h.vertical_unit == "ft" ? "foot" : h.vertical_unit) +
                        ", the unit the GeoTIFF states: --z-range, --background and --nodata are in it");
  // The unit belongs to the file's own system, so the note is left out when --srs puts a different
  // one in its place.
  if (!h.foot_unit.empty() && (o.srs.empty() || request->srs == h.crs))
    in->notes.push_back(label + ": its horizontal unit is the " + h.foot_unit +
                        ", not the metre: the cell size is in that unit");
  in->points = std::make_unique<LasPoints>(f, label, h, o.las_filter);
  return true;
}

std::string LasCountsLine(const Options& o, const LasInput& in, const std::string& label) {
  (void)o;
  // `in.points` is followed without a test, so OpenLas must have succeeded on `in`, and the counts
  // mean something only after the records were read.
  const LasCounts c = in.points->counts();
  std::string line = label + ": LAS " + FormatD(in.header.version_major) + "." + FormatD(in.header.version_minor) +
                     ", point format " + FormatD(in.header.format) + ", " + FormatD(in.header.count) +
                     " points: " + FormatD(c.kept) + " kept";
  if (c.withheld > 0) line += ", " + FormatD(c.withheld) + " withheld dropped (--keep-withheld keeps them)";
  if (c.by_class > 0) line += ", " + FormatD(c.by_class) + " dropped by class";
  if (c.by_return > 0) line += ", " + FormatD(c.by_return) + " dropped by --returns";
  if (c.by_z > 0) line += ", " + FormatD(c.by_z) + " dropped by --z-range";
  return line;
}

}  // namespace qrs
