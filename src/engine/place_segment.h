// The second pass's work on one segment of the point file: its records
// placed, or kept for the writes after its merge, and the numbers at its
// ends that belong to records it shares with its neighbours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/cell_writer.h"
#include "engine/line_owners.h"
#include "engine/record_placer.h"
#include "engine/striped_cells.h"
#include "points/kept_numbers.h"
#include "points/number_scan.h"
#include "points/point_source.h"
#include "points/segments.h"
#include "points/text_points.h"

namespace qrs {

// What one segment found: its whole records, placed or left for the writes
// after the merge, and the numbers at either end that belong to records it
// shares with its neighbours.
struct PlacePart {
  int64_t count = 0;
  double lead[2] = {0, 0};  // numbers that finish a record begun before
  size_t nlead = 0;
  double tail[2] = {0, 0};  // numbers that begin a record finished after
  size_t ntail = 0;
  bool has_first = false;   // the record the lead numbers finish has a cell:
  size_t first_stripe = 0;  // it is written before the segment's own
  Placement first{0, 0, 0};
  StripedCells cells;  // the segment's own records on shared lines
  int64_t not_placed = 0;
  int64_t beyond = 0;  // of not_placed, past the grid's outer bounds
  bool outside = false;
  ScanCode code = ScanCode::kOk;
  int64_t stop_offset = 0;  // where the fault lies, when code is not kOk
  FileSegment cut;
  uint64_t checksum = 0;  // of the bytes scanned
  std::vector<SurfacePoint> gathered;  // with PlaceRule::gather: its records placed in cells
};

// Places the numbers of segment s, read by `source` or, when the first pass
// kept them (`kept` not null), from those; `lead` numbers (0 to 2) finish a
// record begun before. A record on a line the segment owns is written at
// once; one on a shared line is kept in r->cells. A line the segment owns
// is taken as shared when the record begun in the segment before has its Y
// here (lead 2), as that record is written after the merge and comes first.
// `text`: the source as text, when it is (TextPoints), whose scan then
// places each number as it reads it; other sources hand the numbers on a
// piece at a time (PointSource::Read).
void PlaceSegment(const PointSource& source, const TextPoints* text, const Segment& s, const KeptNumbers* kept,
                  size_t lead, const Placer& placer, const LineOwners& owners, CellWriter& writer, PlacePart* r);

}  // namespace qrs
