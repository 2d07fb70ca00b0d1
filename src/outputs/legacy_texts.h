// The texts of the two small legacy files: the descriptor beside the raster
// (written with CR LF line ends) and the EHdr header that lets GDAL and
// QGIS open the raster georeferenced.
#pragma once

#include <string>

#include "engine/conversion.h"

namespace qrs {

// The descriptor's text, with plain line feeds.
std::string DescriptorText(const Conversion& c);

// The EHdr header's text.
std::string HeaderText(const Conversion& c);

}  // namespace qrs
