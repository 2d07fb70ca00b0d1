// The two result files: the raster (the grid, line by line from north to
// south, 32-bit little-endian cells) and its descriptor (CR LF text).
#pragma once

#include <string>

#include "conversion.h"

namespace qrs {

// The descriptor's text, with plain line feeds.
std::string DescriptorText(const Conversion& c);

// Writes and closes the raster, then the descriptor.
bool WriteOutputs(Conversion& c, std::string* err);

}  // namespace qrs
