// The line that ends a batch: how many of its files were converted,
// skipped and failed, and why each failed.
#pragma once

#include <ostream>

#include "front_ends/batch.h"

namespace qrs {

// Prints the summary on `err` when there was more than one file.
void PrintBatchSummary(const BatchOutcome& outcome, std::ostream& err);

}  // namespace qrs
