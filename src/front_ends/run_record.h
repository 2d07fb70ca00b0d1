// The record of one run of a front end, under the names the dialogue has
// always given its parts: the point file (nomim1, f1), and the records of
// the engine and of the result files it holds:
// - rule: the unit answer (escala) and its scale (coef), the value of the
//   cells no record reaches (alti_fondo, or 0), and the binning;
// - grid: the cells (itab) and their bounds (di_max, dj_min), with the
//   lines and columns (nb_lig, nb_col);
// - answers: the pixel size as given (flag, pix_size, dpix_size) and the
//   coverage (archivo_completo, dalti_fondo, alti_fondo);
// - results: the raster (f2, nomim2), the descriptor (f2d, nomdescr2), the
//   EHdr header and the GIS files, and the lock.
// The extent of the records (Xmin..Zmax) is the conversion's own, lent to
// what reports it and writes it. The command line keeps each point file's
// run in one too.
#pragma once

#include <cstdint>
#include <string>

#include "engine/convert.h"
#include "engine/grid.h"
#include "engine/grid_rule.h"
#include "outputs/descriptor_answers.h"
#include "outputs/result_set.h"
#include "platform/platform.h"

namespace qrs {

struct RunRecord {
  // The point file: c:\images\F\I.xyz in the dialogue, the system's own
  // name on the command line.
  std::string nomim1;
  InputFile f1;
  bool gzip = false;  // f1 is compressed (.gz); only the command line reads such files
  // Memory for the numbers of f1 between its two readings
  // (PointInput::keep_bytes); only the command line sets it.
  int64_t keep_bytes = -1;
  // The records of f1 when it is not text (a LAS file, say); null: its text.
  const PointSource* points = nullptr;

  GridRule rule;
  Grid grid;
  DescriptorAnswers answers;
  ResultSet results;
};

// Converts the point file the record has open into its result files,
// created already (CreateOutputs), asking `fe` and on `threads` threads.
// On failure *err says why; the result files are left to the caller.
bool ConvertRecord(RunRecord& r, int threads, FrontEnd& fe, std::string* err);

}  // namespace qrs
