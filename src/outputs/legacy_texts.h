// The texts of the two small legacy files: the descriptor beside the raster
// (written with CR LF line ends) and the EHdr header that lets GDAL and
// QGIS open the raster georeferenced.
#pragma once

#include <string>

#include "engine/converted_grid.h"
#include "engine/output_request.h"
#include "outputs/descriptor_answers.h"

namespace qrs {

// The descriptor's text, with plain line feeds.
std::string DescriptorText(const ConvertedGrid& made, const DescriptorAnswers& answers);

// The EHdr header's text; its NODATA is the one `request` and `answers`
// declare (DeclaredNodata).
std::string HeaderText(const ConvertedGrid& made, const DescriptorAnswers& answers, const OutputRequest& request);

}  // namespace qrs
