// The messages of the passes over the segments of a point file: where in
// the file a fault lies, by its line and text.
#pragma once

#include <cstdint>
#include <string>

#include "base/text_source.h"
#include "points/number_scan.h"
#include "points/segment_cut.h"

namespace qrs {

// "path:line: what: "text"", with the line and text read back from the
// file. `rest` shows everything from `offset` to the end of the data, with
// white space shortened to single blanks; otherwise one word is shown.
std::string ErrorAt(const TextSource& f, const std::string& path, int64_t offset, const std::string& what,
                    bool rest);

// The message for a segment that could not be loaded.
std::string LoadError(const TextSource& f, const std::string& path, const Segment& s);

// What a scan code means, for a message.
const char* ScanProblem(ScanCode code);

}  // namespace qrs
