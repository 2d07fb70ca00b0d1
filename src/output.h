// The result files: the raster (the grid, line by line from north to south,
// 32-bit little-endian cells), its descriptor (CR LF text), and an EHdr
// header beside the raster, so that GDAL and QGIS open it georeferenced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "conversion.h"

namespace qrs {

// Names the three result files from `base` (c:\images\F\O): base +
// "_lidar_m4.raw", ".txt" and ".hdr".
void SetResultNames(Conversion& c, const std::string& base);

// The final names of the files c.request asks for (SetResultNames first),
// in the order they are put in place: the last one tells a complete set.
std::vector<std::string> ResultNames(Conversion& c);

// The NODATA value every file declares: --nodata's, else the background of
// a file that does not cover the whole area; false when there is none.
bool DeclaredNodata(const Conversion& c, int32_t* value);

// Takes the result's lock, so that no other run writes it meanwhile, and
// creates the raster, descriptor and header beside their final names, under
// temporary names: nothing of an earlier result is touched until the new
// one is complete.
bool CreateOutputs(Conversion& c, std::string* err);

// The descriptor's text, with plain line feeds.
std::string DescriptorText(const Conversion& c);

// The EHdr header's text.
std::string HeaderText(const Conversion& c);

// Writes the GIS files asked for (gis.h), then the raster, the descriptor
// and the header, puts each on the disk, then gives them their final names,
// the header last, and releases the lock. A set whose header is missing or older than its raster is
// incomplete.
bool WriteOutputs(Conversion& c, std::string* err);

// Removes this run's temporary files and releases the lock; never touches a
// final name. A removal that fails is said in *err (appended on a line of
// its own).
void DiscardOutputs(Conversion& c, std::string* err);

}  // namespace qrs
