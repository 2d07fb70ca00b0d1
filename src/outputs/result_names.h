// The names of the result files, and the set of them a run writes: which
// OutputFile of the set holds each, in the order they are written and
// put in place.
#pragma once

#include <string>
#include <vector>

#include "outputs/result_set.h"

namespace qrs {

// Names the three result files from `base` (c:\images\F\O): base +
// "_lidar_m4.raw", ".txt" and ".hdr".
void SetResultNames(ResultSet& set, const std::string& base);

// One result file of the run: its file, its name as the user sees it, what
// it is (for messages), and whether GDAL writes it (in the set's gdal_folder).
struct ResultFile {
  OutputFile* file;
  const std::string* name;
  const char* what;
  bool gdal_writes;
};

// The files set.request asks for, in the order they are written and put in
// place: the GIS files first, the EHdr header (or else the last GIS file)
// last, so that the last one tells a complete set.
std::vector<ResultFile> ResultFiles(ResultSet& set);

// The names of an earlier run's GIS files beside this result that this run
// does not write, removed as its set is put in place, so that the set is
// what this run writes: the .tif, and the .png with its .pgw, when not asked for, and the
// .prj when the raw files are written without a coordinate system (beside
// raw files of an earlier run, not written again, it stays with them).
std::vector<const std::string*> StaleNames(const ResultSet& set);

// The picture of the mosaic (--vrt NAME.vrt with --preview) and its world
// file: NAME.png and NAME.pgw, beside the VRT.
std::string MosaicPictureName(const std::string& vrt);
std::string MosaicWorldName(const std::string& vrt);

// The final names of the files set.request asks for (SetResultNames first),
// in the order they are put in place: the last one tells a complete set.
std::vector<std::string> ResultNames(ResultSet& set);

}  // namespace qrs
