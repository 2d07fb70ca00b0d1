// The result files are published all or nothing: each is written under a
// temporary name beside its final one, all are put on the disk, and only
// then does each take its final name, the one that tells a complete set
// last. Nothing of an earlier result is touched until the new one is
// complete, and a run that fails or is interrupted leaves it as it was.
#pragma once

#include <string>

#include "engine/converted_grid.h"
#include "outputs/descriptor_answers.h"
#include "outputs/result_set.h"

namespace qrs {

// Takes the result's lock, so that no other run writes it meanwhile, and
// creates the raster, descriptor and header beside their final names, under
// temporary names: nothing of an earlier result is touched until the new
// one is complete.
bool CreateOutputs(ResultSet& set, std::string* err);

// Writes the GIS files asked for (gis.h), then the raster, the descriptor
// and the header of `made`, puts each on the disk, then gives them their final names,
// the header last, and releases the lock. A set whose header is missing or older than its raster is
// incomplete.
bool WriteOutputs(ResultSet& set, const ConvertedGrid& made, const DescriptorAnswers& answers, std::string* err);

// Removes this run's temporary files and releases the lock; never touches a
// final name. A removal that fails is said in *err (appended on a line of
// its own).
void DiscardOutputs(ResultSet& set, std::string* err);

}  // namespace qrs
