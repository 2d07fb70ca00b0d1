// Records held in memory as doubles, X, Y, Z after one another, which the
// passes read as a point source of their own: the records a survey gathered
// for one of its tiles from the point files that reach it. Segments hold a
// fixed count of whole records; a record's position in messages is its
// number among them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "points/point_source.h"

namespace qrs {

class RecordPoints : public PointSource {
 public:
  // `numbers`: X, Y, Z of each record in turn (kept, not copied; must
  // outlive the source), named `name` in messages; segments of
  // `per_segment` numbers, read in pieces of `piece` numbers (0: a
  // segment in one piece).
  RecordPoints(const std::vector<double>& numbers, std::string name, int64_t per_segment = kSegmentNumbers,
               size_t piece = 0)
      : numbers_(numbers), name_(std::move(name)), per_segment_(per_segment), piece_(piece) {}

  bool Positional() const override { return true; }
  void Load(int64_t k, Segment* s) const override;
  void Survey(const Segment& s, KeptNumbers* keep, SegmentSurvey* out) const override;
  uint64_t Checksum(const Segment& s) const override;
  void Read(const Segment& s, NumberPieces& pieces, SegmentRead* out) const override;
  std::string MessageAt(int64_t position, const std::string& what, bool rest) const override;
  std::string LoadError(const Segment& s) const override;
  const std::string& name() const override { return name_; }

  // Numbers a segment holds: 64 Ki records.
  static constexpr int64_t kSegmentNumbers = int64_t{3} << 16;

 private:
  const std::vector<double>& numbers_;
  std::string name_;
  int64_t per_segment_;
  size_t piece_;
};

}  // namespace qrs
