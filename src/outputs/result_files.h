// The result files: the raster (the grid, line by line from north to south,
// 32-bit little-endian cells), its descriptor (CR LF text), and an EHdr
// header beside the raster, so that GDAL and QGIS open it georeferenced.
// Each job has a header of its own, all included here:
// - result_names.h: the files' names, and which of them a run writes;
// - declared_nodata.h: the NODATA value they declare;
// - legacy_texts.h: the descriptor's and the header's texts;
// - raster_writer.h: the raster, written as the second pass goes;
// - publish.h: the set created, written and put in place all or nothing.
#pragma once

#include "outputs/declared_nodata.h"
#include "outputs/legacy_texts.h"
#include "outputs/publish.h"
#include "outputs/raster_writer.h"
#include "outputs/result_names.h"
