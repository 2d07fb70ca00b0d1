// The point files of a run converted, in the order given, the small ones of
// a batch several at once.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/output_request.h"
#include "front_ends/options.h"

namespace qrs {

enum class FileState { kLeft, kSkipped, kConverted, kFailed };

// What became of each of the files, in their order.
struct BatchOutcome {
  std::vector<FileState> state;
  std::vector<std::string> reason;  // why a failed one failed
  std::vector<std::vector<std::string>> written;  // the result files of a converted one
};

// Converts o.files on `threads` threads, or skips those whose results are
// current with --skip-existing; what each says goes to `out` and `err`,
// with a line on `err` for each that failed.
BatchOutcome ConvertBatch(const Options& o, const OutputRequest& request, int threads, std::ostream& out,
                          std::ostream& err);

}  // namespace qrs
