// The command line: rastersmith [OPTIONS] FILE... converts each point file
// with the answers given as options, as the dialogue would with the same
// answers, and reports a summary of a batch.
#pragma once

#include <ostream>

namespace qrs {

// Runs the command line `argv` (argc > 1). Returns the exit status: 0 when
// every file was converted, 1 when one failed, 2 for a usage error. Console
// text goes to `out`, messages and progress to `err`.
int RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace qrs
