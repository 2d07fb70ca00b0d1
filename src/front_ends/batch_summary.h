// The line that ends a batch: how many of its files were converted,
// skipped and failed, and why each failed.
#pragma once

#include <ostream>

#include "front_ends/batch.h"

namespace qrs {

// Prints the summary on `err` when there was more than one file.
void PrintBatchSummary(const BatchOutcome& outcome, std::ostream& err);

// After the summary of a batch of more than one file: the files written,
// a line for each file converted, in the order the files were given.
void PrintWritten(const BatchOutcome& outcome, std::ostream& err);

}  // namespace qrs
