#include "front_ends/batch_summary.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text_format.h"

namespace qrs {

void PrintBatchSummary(const BatchOutcome& outcome, std::ostream& err) {
  const std::vector<FileState>& state = outcome.state;
  if (state.size() <= 1) return;
  std::vector<std::string> failures;
  for (size_t k = 0; k < state.size(); ++k)
    if (state[k] == FileState::kFailed) failures.push_back(outcome.reason[k]);
  err << "rastersmith: " << std::count(state.begin(), state.end(), FileState::kConverted) << " of " << state.size()
      << " converted";
  const auto skipped = std::count(state.begin(), state.end(), FileState::kSkipped);
  if (skipped > 0) err << ", " << skipped << " skipped as up to date";
  if (failures.empty()) {
    err << "\n";
    return;
  }
  err << ", " << failures.size() << " failed:\n";
  for (const std::string& f : failures) err << "  " << ShownMessage(f) << "\n";
}

}  // namespace qrs
