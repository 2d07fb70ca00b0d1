#include "front_ends/command_line.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text_format.h"
#include "front_ends/batch.h"
#include "front_ends/batch_files.h"
#include "front_ends/batch_summary.h"
#include "front_ends/mosaic.h"
#include "front_ends/option_checks.h"
#include "front_ends/options.h"
#include "front_ends/result_paths.h"
#include "front_ends/survey.h"
#include "front_ends/verbose_log.h"
#include "outputs/gis.h"
#include "platform/platform.h"

namespace qrs {

int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
  Options o;
  int status = 0;
  std::string why;
  if (!ParseOptions(argc, argv, out, err, &o, &status)) return status;
  // A file named twice is one tile, converted once (-o names the results
  // of one FILE, named once).
  const std::vector<std::string> repeated = o.output.empty() ? DropRepeatedFiles(&o) : std::vector<std::string>{};
  VerboseLog log(o.verbose, err, "");
  log.Step(GdalBuilt() ? "options checked (GDAL's module loaded if a GIS file is asked for)" : "options checked");
  if (!CheckOptions(&o, &status, &why)) {
    err << "rastersmith: " << ShownMessage(why) << "\n";
    return status;
  }
  log.End();
  // Coordinates in another unit than the metre (feet, degrees): said.
  if (!o.srs.empty() && !o.quiet) {
    std::string note;
    if (SrsUnitNote(o.srs, &note, &why) && !note.empty()) err << "rastersmith: " << ShownMessage(note) << "\n";
  }
  // The folder of the results, made if it is missing (the last one only).
  if (!o.out_dir.empty() && !MakeResultFolder(o.out_dir, &why)) {
    err << "rastersmith: --out-dir " << ShownMessage(why) << "\n";
    return 1;
  }
  const int threads = o.threads > 0 ? std::min(o.threads, MostThreads()) : UsableCores();
  log.Say(FormatD(threads) + " threads, " + FormatD(static_cast<int64_t>(o.files.size())) +
          (o.files.size() == 1 ? " file" : " files"));
  const OutputRequest request = RequestOf(o, threads);
  if (o.tile_size) return RunSurvey(o, request, threads, out, err);
  if (!CheckResultFiles(o, request, &why)) {
    err << "rastersmith: " << ShownMessage(why) << "\n";
    return 1;
  }
  if (!o.quiet)
    for (const std::string& line : repeated) err << "rastersmith: " << ShownMessage(line) << "\n";
  const BatchOutcome outcome = ConvertBatch(o, request, threads, out, err);
  PrintBatchSummary(outcome, err);
  if (!o.quiet) PrintWritten(outcome, err);
  bool failed = std::count(outcome.state.begin(), outcome.state.end(), FileState::kFailed) > 0;
  if (!o.vrt.empty()) {
    log.Step("the mosaic " + Shown(o.vrt) + " written (GDALBuildVRT)");
    // The mosaic of the tiles there are: those converted or skipped.
    std::vector<std::string> tiles;
    for (size_t k = 0; k < o.files.size(); ++k)
      if (outcome.state[k] != FileState::kFailed) tiles.push_back(TileFile(o, o.files[k], request));
    if (!WriteMosaic(o, tiles, err)) failed = true;
    log.End();
  }
  return failed ? 1 : 0;
}

}  // namespace qrs
