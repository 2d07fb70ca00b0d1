/*
 * Serves an array of doubles as segments without copying it. Load only works out which numbers a
 * segment spans; Survey, Checksum and Read then find them in the array by base and end, which
 * count numbers here, not bytes. The array must not change between Survey and Read, or their
 * checksums differ.
 */
#include "points/record_points.h"

#include <algorithm>

#include "base/checksum.h"
#include "base/text_format.h"

namespace qrs {

void RecordPoints::Load(int64_t k, Segment* s) const {
  const int64_t total = static_cast<int64_t>(numbers_.size());
  s->index = k;
  s->base = std::min(k * per_segment_, total);
  s->begin = 0;
  s->end = static_cast<size_t>(std::min(per_segment_, total - s->base));
  // An exact fit ends here too: with 12 numbers and 6 a segment, segment 1 is last.
  s->last = s->base + per_segment_ >= total;
  s->loaded = true;
  s->mapped = false;
  s->lines = false;
  s->data = nullptr;
  s->status = Segment::Status::kOk;
}

void RecordPoints::Survey(const Segment& s, KeptNumbers* keep, SegmentSurvey* out) const {
  *out = SegmentSurvey{};
  if (keep != nullptr) keep->Clear();
  const double* v = numbers_.data() + s.base;
  for (size_t i = 0; i < s.end; ++i) {
    // With the running bound as first argument, a NaN leaves it unchanged.
    out->lo[i % 3] = std::min(out->lo[i % 3], v[i]);
    out->hi[i % 3] = std::max(out->hi[i % 3], v[i]);
    if (keep != nullptr) keep->Add(v[i]);
  }
  out->count = static_cast<int64_t>(s.end);
  const int64_t end = s.base + out->count;
  if (out->count >= 1) out->last_two[1] = end - 1;
  if (out->count >= 2) out->last_two[0] = end - 2;
  if (keep == nullptr) out->checksum = Checksum(s);
}

uint64_t RecordPoints::Checksum(const Segment& s) const {
  return qrs::Checksum(reinterpret_cast<const char*>(numbers_.data() + s.base), s.end * sizeof(double));
}

void RecordPoints::Read(const Segment& s, NumberPieces& pieces, SegmentRead* out) const {
  *out = SegmentRead{};
  const size_t piece = piece_ > 0 ? piece_ : s.end;
  // An empty segment may make the step 0, but then the loop never runs.
  for (size_t i = 0; i < s.end; i += piece)
    pieces.Take(numbers_.data() + s.base + static_cast<int64_t>(i), std::min(piece, s.end - i));
  out->count = static_cast<int64_t>(s.end);
  out->checksum = Checksum(s);
}

std::string RecordPoints::MessageAt(int64_t position, const std::string& what, bool) const {
  // Position 7, the Y of the third record, gives 7 / 3 + 1 = 3.
  return name_ + ": record " + FormatD(position / 3 + 1) + ": " + what;
}

std::string RecordPoints::LoadError(const Segment& s) const {
  return name_ + ": records " + FormatD(s.base / 3 + 1) + " on could not be taken";
}

}  // namespace qrs
