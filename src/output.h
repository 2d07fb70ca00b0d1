// The result files: the raster (the grid, line by line from north to south,
// 32-bit little-endian cells), its descriptor (CR LF text), and an EHdr
// header beside the raster, so that GDAL and QGIS open it georeferenced.
#pragma once

#include <string>

#include "conversion.h"

namespace qrs {

// Names the three result files from `base` (c:\images\F\O): base +
// "_lidar_m4.raw", ".txt" and ".hdr".
void SetResultNames(Conversion& c, const std::string& base);

// Creates the raster, descriptor and header files of the record's names.
bool CreateOutputs(Conversion& c, std::string* err);

// The descriptor's text, with plain line feeds.
std::string DescriptorText(const Conversion& c);

// The EHdr header's text.
std::string HeaderText(const Conversion& c);

// Writes and closes the raster, then the descriptor, then the header.
bool WriteOutputs(Conversion& c, std::string* err);

// Removes the result files this run created.
void DiscardOutputs(Conversion& c);

}  // namespace qrs
