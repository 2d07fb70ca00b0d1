// The texts of the two small legacy files: the descriptor beside the raster
// (written with CR LF line ends) and the EHdr header that lets GDAL and
// QGIS open the raster georeferenced.
#pragma once

#include <cstdint>
#include <string>

#include "engine/converted_grid.h"
#include "engine/output_request.h"
#include "outputs/descriptor_answers.h"

namespace qrs {

// The descriptor's text, with plain line feeds. Its lowest and highest
// value are the records' altitudes at the unit's scale, or for a grid of
// counts `counts` (lowest, highest) when given.
std::string DescriptorText(const ConvertedGrid& made, const DescriptorAnswers& answers,
                           const int32_t* counts = nullptr);

// The EHdr header's text; its NODATA is the one `request` and `answers`
// declare (DeclaredNodata).
std::string HeaderText(const ConvertedGrid& made, const DescriptorAnswers& answers, const OutputRequest& request);

}  // namespace qrs
