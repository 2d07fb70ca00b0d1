#include "front_ends/command_line.h"

#include <algorithm>
#include <string>
#include <vector>

#include "front_ends/batch.h"
#include "front_ends/batch_summary.h"
#include "front_ends/mosaic.h"
#include "front_ends/option_checks.h"
#include "front_ends/options.h"
#include "front_ends/result_paths.h"
#include "platform/platform.h"

namespace qrs {

int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
  Options o;
  int status = 0;
  std::string why;
  if (!ParseOptions(argc, argv, out, err, &o, &status)) return status;
  if (!CheckOptions(&o, &status, &why)) {
    err << "rastersmith: " << why << "\n";
    return status;
  }
  const int threads = o.threads > 0 ? o.threads : UsableCores();
  const OutputRequest request = RequestOf(o, threads);
  const BatchOutcome outcome = ConvertBatch(o, request, threads, out, err);
  PrintBatchSummary(outcome, err);
  if (!o.quiet) PrintWritten(outcome, err);
  bool failed = std::count(outcome.state.begin(), outcome.state.end(), FileState::kFailed) > 0;
  if (!o.vrt.empty()) {
    // The mosaic of the tiles there are: those converted or skipped.
    std::vector<std::string> tiles;
    for (size_t k = 0; k < o.files.size(); ++k)
      if (outcome.state[k] != FileState::kFailed) tiles.push_back(TileFile(o, o.files[k], request));
    if (!WriteMosaic(o, tiles, err)) failed = true;
  }
  return failed ? 1 : 0;
}

}  // namespace qrs
