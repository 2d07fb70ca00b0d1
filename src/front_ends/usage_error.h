// What the command line says of a usage error: the program's name, the
// fault (control bytes escaped, as every message shows them), for an
// option it does not know the nearest one it has, then the usage line.
#pragma once

#include <string>
#include <vector>

namespace qrs {

// Of `names` (--unit, -o, ...), the one `given` most likely meant: within
// two edits of it (a letter left out, added, changed or two swapped), or
// the only one it starts; "" when none is.
std::string NearestOption(const std::string& given, const std::vector<std::string>& names);

// The lines of a usage error: "rastersmith: <fault>[; did you mean X?]",
// the usage line and where the options are told.
std::string UsageErrorText(const std::string& fault, const std::string& nearest);

}  // namespace qrs
