// Records held in memory as doubles, X, Y, Z after one another, read by the
// passes as a point source of their own, with no text: segments of a fixed
// count of numbers (records straddle their edges), a record's position in
// messages being its number.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/checksum.h"
#include "base/text_format.h"
#include "points/point_source.h"

namespace qrs::test_support {

class MemoryRecords : public PointSource {
 public:
  // `numbers`: X, Y, Z of each record in turn; segments of `per_segment`
  // numbers.
  MemoryRecords(std::vector<double> numbers, std::string name, int64_t per_segment)
      : numbers_(std::move(numbers)), name_(std::move(name)), per_segment_(per_segment) {}

  bool Positional() const override { return true; }
  void Load(int64_t k, Segment* s) const override {
    const int64_t total = static_cast<int64_t>(numbers_.size());
    s->index = k;
    s->base = std::min(k * per_segment_, total);
    s->begin = 0;
    s->end = static_cast<size_t>(std::min(per_segment_, total - s->base));
    s->last = s->base + per_segment_ >= total;
    s->loaded = true;
    s->mapped = false;
    s->lines = false;
    s->data = nullptr;
    s->status = Segment::Status::kOk;
  }
  void Survey(const Segment& s, KeptNumbers* keep, SegmentSurvey* out) const override {
    *out = SegmentSurvey{};
    if (keep != nullptr) keep->Clear();
    const double* v = numbers_.data() + s.base;
    for (size_t i = 0; i < s.end; ++i) {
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
  uint64_t Checksum(const Segment& s) const override {
    return qrs::Checksum(reinterpret_cast<const char*>(numbers_.data() + s.base), s.end * sizeof(double));
  }
  void Read(const Segment& s, NumberPieces& pieces, SegmentRead* out) const override {
    *out = SegmentRead{};
    // In pieces of seven numbers, so that records straddle them too.
    for (size_t i = 0; i < s.end; i += 7)
      pieces.Take(numbers_.data() + s.base + static_cast<int64_t>(i), std::min<size_t>(7, s.end - i));
    out->count = static_cast<int64_t>(s.end);
    out->checksum = Checksum(s);
  }
  std::string MessageAt(int64_t position, const std::string& what, bool) const override {
    return name_ + ": record " + FormatD(position / 3 + 1) + ": " + what;
  }
  std::string LoadError(const Segment& s) const override {
    return name_ + ": segment " + FormatD(s.index) + " could not be loaded";
  }
  const std::string& name() const override { return name_; }

 private:
  std::vector<double> numbers_;
  std::string name_;
  int64_t per_segment_;
};

}  // namespace qrs::test_support
