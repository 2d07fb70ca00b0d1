// The records of a point file written as text (numbers separated by white
// space, or the lines of a delimited export), as the passes take them: the
// text cut into segments at white space (Segment::Load) and scanned by the
// fastest compilation this CPU runs, every number taken inline by the scan.
#pragma once

#include <cstdint>
#include <string>

#include "base/always_inline.h"
#include "base/checksum.h"
#include "base/text_source.h"
#include "base/worker_pool.h"
#include "points/point_source.h"
#include "points/record_format.h"
#include "points/scan_dispatch.h"
#include "points/segment_runner.h"

namespace qrs {

class TextPoints : public PointSource {
 public:
  // The text of f, named `name` in messages, its records written as
  // `format` says. All three must outlive it.
  TextPoints(const TextSource& f, const std::string& name, const RecordFormat& format)
      : f_(f), name_(name), format_(format) {}

  bool Positional() const override { return f_.Positional(); }
  void Load(int64_t k, Segment* s) const override { s->Load(f_, k, format_.delimited); }
  void Survey(const Segment& s, KeptNumbers* keep, SegmentSurvey* out) const override;
  uint64_t Checksum(const Segment& s) const override;
  void Read(const Segment& s, NumberPieces& pieces, SegmentRead* out) const override;
  // Read with each number given to take(v) inline in the scan, for a pass
  // whose work on the numbers is compiled for this source: the scan and
  // that work in one loop, as a piece at a time cannot be.
  template <class Take>
  void ReadEach(const Segment& s, Take&& take, SegmentRead* out) const;
  std::string MessageAt(int64_t position, const std::string& what, bool rest) const override;
  std::string LoadError(const Segment& s) const override;
  const std::string& name() const override { return name_; }
  void LetGo(int64_t offset, size_t n) const override { f_.LetGo(offset, n); }
  bool CutShort() const override { return f_.CutShort(); }

 private:
  const TextSource& f_;
  const std::string& name_;
  const RecordFormat& format_;
};

template <class Take>
void TextPoints::ReadEach(const Segment& s, Take&& take, SegmentRead* out) const {
  int64_t count = 0;
  auto each = [&](double v, const char*) QRS_ALWAYS_INLINE {
    take(v);
    ++count;
  };
  LineCounts lines;
  ChecksumStream checksum;
  RangeScan scan = ScanRecordsFastest(s, format_, &checksum, &lines, each);
  out->count = count;
  out->code = scan.code;
  out->stop = s.OffsetOf(scan.stop);
  out->checksum = checksum.Value();
}

// RunSegments over the text of f, cut at line ends with `lines`.
bool RunSegments(const TextSource& f, bool lines, WorkerPool& pool, int64_t max_segments, SegmentPass& pass);

}  // namespace qrs
