// --tile-size: a whole survey in one run. The point files, in the order
// given, are read once for their index (survey_index.h), and the records
// of the lattice's tiles (tile_lattice.h) are then gathered a few tiles at
// a time, within --memory, each tile converted as a single run with
// --align-edges and --extent of its edges would convert the records of
// every file in turn, and published as that run publishes its results;
// then the mosaic of every tile.
#pragma once

#include <ostream>

#include "engine/output_request.h"
#include "front_ends/options.h"

namespace qrs {

// Runs the survey `o` asks for, on `threads` threads; the dialogue's
// report of each tile goes to `out`, messages to `err`. Returns the exit
// status: 0, 1 when a file or a tile failed, 2 for options a survey cannot
// take.
int RunSurvey(const Options& o, const OutputRequest& request, int threads, std::ostream& out, std::ostream& err);

}  // namespace qrs
