// Where the passes take the records of a point file from, whatever the
// file's form: segments of its records in file order, each with its place
// in the file, which a source loads and decodes a segment at a time (the
// passes never see a single number go by through it). The text of a point
// file is one such source (TextPoints); a source knows its bytes, and so
// makes the messages that show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "points/kept_numbers.h"
#include "points/number_scan.h"
#include "points/record_format.h"
#include "points/segment_cut.h"

namespace qrs {

// What the first pass needs of one segment, as a source's Survey gives it.
// Minima and maxima are kept by the place of a number within the segment
// modulo 3; which of X, Y, Z that is follows from the count of numbers
// before the segment.
struct SegmentSurvey {
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  int64_t count = 0;  // numbers
  double lo[3] = {kNone, kNone, kNone};  // kNone: no number in that place
  double hi[3] = {-kNone, -kNone, -kNone};
  int64_t last_two[2] = {-1, -1};  // file positions of its last two numbers
  ScanCode code = ScanCode::kOk;
  int64_t stop = 0;       // the file position of the fault, when code is not kOk
  LineCounts lines;       // of a delimited file
  uint64_t checksum = 0;  // of the segment, when its numbers were not kept
};

// What the second pass needs of one segment besides its numbers.
struct SegmentRead {
  int64_t count = 0;  // numbers
  ScanCode code = ScanCode::kOk;
  int64_t stop = 0;  // the file position of the fault, when code is not kOk
  uint64_t checksum = 0;
};

// Takes the numbers of a segment in file order, a piece at a time.
class NumberPieces {
 public:
  virtual ~NumberPieces() = default;
  virtual void Take(const double* v, size_t n) = 0;
};

class PointSource {
 public:
  virtual ~PointSource() = default;

  // True when several threads may load segments at once, in any order.
  // Otherwise segments are loaded one after the other from the first, and
  // no load runs while a pass makes a message (which may read the file).
  virtual bool Positional() const = 0;

  // Loads segment k into s: s->last when the data ends with it, s->status
  // and s->why when it could not be loaded.
  virtual void Load(int64_t k, Segment* s) const = 0;

  // The numbers of loaded segment s: the least and greatest of each
  // column, their count, and where its last two lie; with `keep` not null,
  // the numbers themselves into *keep (cleared first), and no checksum.
  virtual void Survey(const Segment& s, KeptNumbers* keep, SegmentSurvey* out) const = 0;
  // The checksum Survey gives of segment s when it keeps no numbers.
  virtual uint64_t Checksum(const Segment& s) const = 0;
  // The numbers of loaded segment s again, in file order, into `pieces`,
  // with the same count and checksum as Survey gives of the same bytes.
  virtual void Read(const Segment& s, NumberPieces& pieces, SegmentRead* out) const = 0;

  // The messages, as the file's name and its text show them:
  // "name:line: what: "text"" for the position of a number (or of a fault
  // Survey or Read gave), with everything from there to the end of the
  // data (`rest`) or the word there; and why segment s could not be loaded.
  virtual std::string MessageAt(int64_t position, const std::string& what, bool rest) const = 0;
  virtual std::string LoadError(const Segment& s) const = 0;
  // The file's name in messages.
  virtual const std::string& name() const = 0;

  // As TextSource's: memory that holds the segments' bytes may be let go,
  // and whether what was taken from it may be trusted.
  virtual void LetGo(int64_t offset, size_t n) const {
    (void)offset;
    (void)n;
  }
  virtual bool CutShort() const { return false; }
};

}  // namespace qrs
