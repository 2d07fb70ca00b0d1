// The index of a survey's point files, made by their first reading: each
// file's extent, its count of records and how many of them each tile of
// the lattice holds, and for each of its segments the tiles its records
// reach, so that the records of a few tiles are gathered again by loading
// only the segments that hold some of them (a file read as a stream, which
// cannot be read at a place, is read whole again).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/tile_lattice.h"
#include "points/point_source.h"

namespace qrs {

struct InputIndex {
  int64_t records = 0;
  double xmin = 0.0, ymin = 0.0, xmax = 0.0, ymax = 0.0;  // of the records, when there are some
  std::map<TileKey, int64_t> tile_records;                 // records each tile holds
  std::vector<int64_t> numbers_before;                     // of each segment
  std::vector<std::vector<TileKey>> segment_tiles;         // the tiles of the records each segment holds a part of
};

// Reads every record of `source` once into *index, by `lattice`. False
// with *err (the file, the line and the text at fault) when a segment
// cannot be loaded or read, the numbers are not whole records, or a record
// lies too far from the origin for a tile.
bool IndexRecords(const PointSource& source, const TileLattice& lattice, InputIndex* index, std::string* err);

// Where the records of one tile go: the numbers from `at` on, up to `end`.
struct TileRecordsTo {
  double* at = nullptr;
  double* end = nullptr;
};

// Writes from wanted[t].at on (advancing it) the numbers (X, Y, Z) of each
// record of `source` in tile t, in file order, for the tiles t in
// `wanted`, loading only the segments `index` gives for them. False with
// *err as IndexRecords, and when the file no longer holds what the index
// says (a tile's records would pass its `end`).
bool GatherRecords(const PointSource& source, const TileLattice& lattice, const InputIndex& index,
                   std::map<TileKey, TileRecordsTo>& wanted, std::string* err);

}  // namespace qrs
