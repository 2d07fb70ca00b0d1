// The records of a LAS file as the passes take them: segments of whole
// point records of about a megabyte, which any thread loads from the file
// (or its mapping) and decodes, each record's X, Y and Z as a text export
// at full precision would give them (LasAxis), records that the filter
// drops left out. The first pass counts what the filter kept and dropped.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <limits>
#include <string>

#include "base/text_source.h"
#include "points/las_decimal.h"
#include "points/las_header.h"
#include "points/point_source.h"

namespace qrs {

// Which records of a LAS file are read.
struct LasFilter {
  enum class Returns { kAll, kFirst, kLast, kSingle };
  bool keep_withheld = false;
  std::bitset<256> classes = std::bitset<256>().set();  // the classes kept
  Returns returns = Returns::kAll;
  double z_min = -std::numeric_limits<double>::infinity();
  double z_max = std::numeric_limits<double>::infinity();
};

// What the filter did, by the first reason a record was dropped for.
struct LasCounts {
  int64_t kept = 0;
  int64_t withheld = 0, by_class = 0, by_return = 0, by_z = 0;
};

class LasPoints : public PointSource {
 public:
  // The points of f as header h says (ReadLasHeader), named `name` in
  // messages. f must outlive it.
  LasPoints(const TextSource& f, const std::string& name, const LasHeader& h, const LasFilter& filter);

  bool Positional() const override { return f_.Positional(); }
  void Load(int64_t k, Segment* s) const override;
  void Survey(const Segment& s, KeptNumbers* keep, SegmentSurvey* out) const override;
  uint64_t Checksum(const Segment& s) const override;
  void Read(const Segment& s, NumberPieces& pieces, SegmentRead* out) const override;
  std::string MessageAt(int64_t position, const std::string& what, bool rest) const override;
  std::string LoadError(const Segment& s) const override;
  const std::string& name() const override { return name_; }
  void LetGo(int64_t offset, size_t n) const override { f_.LetGo(offset, n); }
  bool CutShort() const override { return f_.CutShort(); }

  // What the first pass kept and dropped, once it is over.
  LasCounts counts() const;

 private:
  // Calls take(record) for each record of s that the filter keeps, adding
  // those it drops to dropped[] by reason: withheld, class, return, altitude.
  template <class Take>
  void Decode(const Segment& s, Take&& take, int64_t* dropped) const;

  const TextSource& f_;
  const std::string name_;
  const LasHeader h_;
  const LasFilter filter_;
  const LasAxis axes_[3];
  const int64_t per_segment_;  // records
  // Whether every coordinate is a count of thousandths x * a + b (LasAxis::
  // Thousandths), which the first pass keeps and compares as integers.
  bool thousandths_ = false;
  int64_t ta_[3] = {0, 0, 0}, tb_[3] = {0, 0, 0};
  mutable std::atomic<int64_t> kept_{0}, withheld_{0}, by_class_{0}, by_return_{0}, by_z_{0};
};

}  // namespace qrs
