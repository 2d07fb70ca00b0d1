// A LAS point file on the command line: its header read before any result
// file is made, its records filtered as the options ask, its coordinate
// system taken for the run's unless --srs names one, and what the reading
// did said in the report.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/output_request.h"
#include "front_ends/options.h"
#include "points/las_header.h"
#include "points/las_points.h"

namespace qrs {

struct LasInput {
  LasHeader header;
  std::unique_ptr<LasPoints> points;
  std::vector<std::string> notes;  // said before the conversion
};

// Reads the header of the LAS file f (open, named `label`) into *in, with
// its records' source, and sets the coordinate system of `request` from
// the file's unless --srs gave one. False, with *err, for a file that
// cannot be read.
bool OpenLas(const Options& o, const TextSource& f, const std::string& label, OutputRequest* request, LasInput* in,
             std::string* err);

// The report's line of what the first pass kept and dropped of `in`.
std::string LasCountsLine(const Options& o, const LasInput& in, const std::string& label);

}  // namespace qrs
