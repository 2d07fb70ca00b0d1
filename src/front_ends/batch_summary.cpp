/*
 * Turns the outcome of a batch into text on `err`: first the counts and the reasons for failures,
 * then the result names. Both functions print nothing for a run of one file or none, and read the
 * outcome's lists by the same index.
 */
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
  // With five files, three converted, one skipped and one failed, the line reads "3 of 5
  // converted, 1 skipped as up to date, 1 failed:".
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

void PrintWritten(const BatchOutcome& outcome, std::ostream& err) {
  if (outcome.state.size() <= 1) return;
  bool any = false;
  for (size_t k = 0; k < outcome.written.size(); ++k) {
    if (outcome.state[k] != FileState::kConverted || outcome.written[k].empty()) continue;
    // The heading waits for the first file with names to list, so a batch that converted nothing
    // prints no heading.
    if (!any) err << "rastersmith: written:\n";
    any = true;
    err << " ";
    for (const std::string& name : outcome.written[k]) err << " " << Shown(name);
    err << "\n";
  }
}

}  // namespace qrs
