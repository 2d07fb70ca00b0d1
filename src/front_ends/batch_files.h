// The point files of a run and the places of their results, told apart as
// files, not as names: a file named twice is one tile, no result file is a
// point file, and no result goes into a folder of the system's own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/output_request.h"
#include "front_ends/options.h"
#include "outputs/result_set.h"
#include "platform/platform.h"

namespace qrs {

// Where the results of a base name land: its folder as a file (by its text
// when it cannot be told) and the name in it.
struct ResultPlace {
  bool folder_known = false;
  FileId folder;
  std::string folder_text;  // when it is not known
  std::string name;
  auto operator<=>(const ResultPlace&) const = default;
};
// The places of the results of each of o.files, in their order (each
// folder told once).
std::vector<ResultPlace> PlacesOf(const Options& o);

// Drops from o->files each file that is a file named before it ("t.xyz"
// and "./t.xyz", or a link to it) with its results at the same place: it
// is one tile, converted once. Returns a line for each dropped,
// "./t.xyz: the same file as t.xyz, converted once".
std::vector<std::string> DropRepeatedFiles(Options* o);

// The point files of a run (the system's names) by their identity, for
// ResultsSparePointFiles; those not there are left out.
using PointFiles = std::multimap<FileId, std::string>;
PointFiles PointFilesOf(const std::vector<std::string>& files);

// False, with *err, when a result file of `set` is the name one of `points`
// is known by (NameHoldsFile): putting the result in place would replace
// the points with it.
bool ResultsSparePointFiles(ResultSet& set, const PointFiles& points, std::string* err);

// Every file's results checked before anything is written: none is one of
// the point files of the run, the mosaic (--vrt) included, and none lands in
// a folder of the system's own (/dev, /proc, /sys).
bool CheckResultFiles(const Options& o, const OutputRequest& request, std::string* err);

}  // namespace qrs
