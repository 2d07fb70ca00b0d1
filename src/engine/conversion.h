// The state of one conversion run, from the first question to the last byte
// written. One record, passed by reference through every step; the passes
// take from it what they need and their results are copied into it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/binning.h"
#include "engine/grid.h"
#include "engine/output_request.h"
#include "platform/platform.h"

namespace qrs {

struct Conversion {
  // File names as the user sees them (c:\images\folder\name...).
  std::string nomim1;     // the point file
  std::string nomim2;     // the raster file
  std::string nomdescr2;  // the descriptor file
  std::string nomhdr2;    // the EHdr header that lets GIS tools open the raster

  // The names above are logical (c:\images\...) in the dialogue, the
  // system's own on the command line.
  bool logical_names = true;
  bool gzip = false;  // the point file is compressed (.gz)
  std::string nomres;  // the result's name without its suffixes

  InputFile f1;    // the point file
  OutputFile f2;   // the raster, written aside until it is complete
  OutputFile f2d;  // the descriptor, likewise
  OutputFile f2h;  // the EHdr header, likewise
  ResultLock lock;  // no other run writes this result meanwhile

  // Files for GIS tools, when the command line asks for them.
  OutputRequest request;
  std::string nomtif;  // the GeoTIFF or COG
  std::string nomprj;  // the coordinate system beside the EHdr header (ESRI WKT)
  std::string nompng;  // the hillshade picture
  OutputFile f2t, f2p, f2v;  // written aside, like the three above
  ScratchGuard cog_scratch;  // GDAL's overviews while it writes the COG

  // Extent of the records, from the first pass.
  double Xmin = 0.0, Xmax = 0.0;
  double Ymin = 0.0, Ymax = 0.0;
  double Zmin = 0.0, Zmax = 0.0;
  int64_t ico = 0;  // records counted by the current pass

  // Grid lines (north to south) and columns (west to east). Held in 64 bits
  // so that a size too large for the grid can be reported as it is; a grid
  // is only made when both fit in 32 bits.
  int64_t nb_lig = 0;
  int64_t nb_col = 0;

  // Answers of the parameter dialogue and what follows from them.
  int32_t escala = 0;
  double coef = 1.0;
  int32_t type_val = 0;
  int32_t flag = -1;  // 1: decimal pixel size given, 0: integer given
  int32_t pix_size = 0;
  double dpix_size = 0.0;
  int32_t archivo_completo = 0;
  double dalti_fondo = 0.0;
  int32_t alti_fondo = 0;

  Grid grid;  // the cells (itab) and their bounds (di_max, dj_min)

  // Only the command line sets these; their defaults are the dialogue's.
  Binning binning;
  // Memory for the numbers of the point file between its two readings, so
  // that it is read once (bytes); 0 reads the file twice, and below 0 the
  // default, DefaultKeepBytes(), is taken. Segments beyond the budget are
  // read twice.
  int64_t keep_bytes = -1;
  // Lines of the raster written to f2 so far (RasterLines).
  int64_t raster_lines = 0;
};

// The system's name for one of the record's file names.
inline std::string NativeName(const Conversion& c, const std::string& name) {
  return c.logical_names ? NativePath(name) : name;
}

}  // namespace qrs
