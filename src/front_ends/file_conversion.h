// One point file converted by the command line.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "engine/grid_rule.h"
#include "engine/output_request.h"
#include "front_ends/options.h"

namespace qrs {

// Converts `file` with the answers of `o`, on `threads` threads, keeping at
// most `keep_bytes` of its numbers between its readings. The dialogue's
// report goes to `out`, messages to `errs`, with a progress bar there when
// `bar_allowed` and it is a terminal. On failure *err says why and nothing
// of this conversion is left.
// How the records of a command-line run become cells: the grid, the
// statistic or surface, the rounding and the cells' type of `o`.
GridRule RuleOf(const Options& o);

// What the results of `o` tally of their cells for the report: the empty
// cells, unless quiet or declared, and the counts' range for the descriptor.
void AskTallies(const Options& o, OutputRequest* request);

bool ConvertFile(const Options& o, const std::string& file, int threads, int64_t keep_bytes, bool bar_allowed,
                 std::ostream& out, std::ostream& errs, std::string* err);

}  // namespace qrs
