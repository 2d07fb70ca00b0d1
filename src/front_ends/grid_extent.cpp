/*
 * Reads the four outer edges of the grid from one option value. The commas are counted first, so
 * the loop can rely on a separator behind each of the first three fields. The order of the edges
 * is checked last, and *b is written only when everything held.
 */
#include "front_ends/grid_extent.h"

#include <algorithm>

#include "base/text_format.h"
#include "points/number_scan.h"

namespace qrs {

bool ParseExtent(const std::string& text, GridBounds* b, std::string* err) {
  const std::string what = "--extent \"" + Shown(text) + "\": ";
  if (std::count(text.begin(), text.end(), ',') != 3) {
    *err = what + "four numbers split by commas are needed, XMIN,YMIN,XMAX,YMAX";
    return false;
  }
  double v[4] = {0, 0, 0, 0};
  size_t at = 0;
  for (int k = 0; k < 4; ++k) {
    const size_t comma = k < 3 ? text.find(',', at) : text.size();
    const std::string field = text.substr(at, comma - at);
    const char* p = field.data();
    const char* end = p + field.size();
    // White space is refused before parsing: "0, 0,10,10" fails at its second field, " 0".
    const bool blank = field.empty() || field.find_first_of(" \t\r\n\v\f") != std::string::npos;
    NumberScan r = blank ? NumberScan{p, ScanCode::kNotNumber} : ParseNumber(p, end, &v[k]);
    if (r.code != ScanCode::kOk || r.ptr != end) {
      *err = what + "\"" + Shown(field) + "\" is not a number (XMIN,YMIN,XMAX,YMAX, four numbers split by commas)";
      return false;
    }
    at = comma + 1;
  }
  // Written with ! so that a NaN, which compares false, is refused like equal edges.
  if (!(v[0] < v[2]) || !(v[1] < v[3])) {
    *err = what + "XMIN must be below XMAX and YMIN below YMAX";
    return false;
  }
  *b = {v[0], v[1], v[2], v[3]};
  return true;
}

}  // namespace qrs
