// What the public header and the variable length records of a LAS file
// (versions 1.0 to 1.4, point formats 0 to 10) say of its points: where
// they lie, how long a record is, how X, Y and Z are scaled, and the
// coordinate system the file gives. A file whose header, records or point
// data do not hold together fails with its name and the byte at fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/text_source.h"

namespace qrs {

// The bytes every LAS file begins with.
inline constexpr char kLasMagic[] = "LASF";

// True when f begins with "LASF".
bool IsLasFile(const TextSource& f);

// The bytes of a record's standard fields in point format k (0 to 10).
int LasFormatBytes(int format);

struct LasHeader {
  int version_major = 1, version_minor = 0;
  int header_size = 0;
  int format = 0;         // 0 to 10
  int record_length = 0;  // bytes, at least LasFormatBytes(format)
  int64_t point_offset = 0;
  int64_t count = 0;  // records
  double scale[3] = {1, 1, 1};
  double offset[3] = {0, 0, 0};
  // The coordinate system: the OGC WKT of a LASF_Projection record 2112,
  // or, when there is none, what the GeoTIFF keys (34735) name, as "EPSG:h"
  // or "EPSG:h+EPSG:v"; empty when the file gives none.
  std::string crs;
  std::string crs_from;  // which record gave it, for the report
  // A linear unit other than the metre that the keys name, for the report
  // ("US survey foot"); empty otherwise.
  std::string foot_unit;
  // The unit of the altitudes, as a GeoTIFF states it ("m", "ft", "US
  // survey foot"), from the vertical CRS of the keys or of the WKT.
  std::string vertical_unit = "m";
  // Lines the report says of the file: coordinate system records that
  // could not be read, and so were ignored.
  std::vector<std::string> notes;
};

// Reads the header and the variable length records of f, named `name` in
// messages.
bool ReadLasHeader(const TextSource& f, const std::string& name, LasHeader* h, std::string* err);

}  // namespace qrs
