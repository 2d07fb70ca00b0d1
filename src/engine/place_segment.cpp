#include "engine/place_segment.h"

#include "base/always_inline.h"
#include "points/scan_dispatch.h"

namespace qrs {

namespace {

// The records of one segment on their way to the grid, counted as they go:
// a record on a line the segment owns is written at once, one on a shared
// line is added to the segment's cells for after the merge. The counters
// live here, on the stack of the thread that reads the segment, and not in
// its PlacePart: the parts of the threads lie side by side in memory.
class SegmentRecords {
 public:
  SegmentRecords(const Segment& s, size_t lead, const Placer& placer, const LineOwners& owners, CellWriter& writer,
                 PlacePart* r)
      : me_(s.index),
        lead_(lead),
        placer_(placer),
        owners_(owners),
        writer_(writer),
        cells_(r->cells),
        r_(r),
        gather_(placer.rule().gather != nullptr ? &r->gathered : nullptr) {
    if (gather_ != nullptr) gather_->clear();
  }

  // A number that finishes the record begun in the segment before.
  void TakeLead(double v) {
    r_->lead[nlead_++] = v;
    if (lead_ == 2 && nlead_ == 1) lead_line_ = placer_.NearestLine(v);
  }
  // A number that begins a record finished in the segment after.
  void TakeTail(double v) { rec_[nrec_++] = v; }
  // A number scanned from the segment's bytes, in file order.
  QRS_ALWAYS_INLINE void Take(double v) {
    if (nlead_ < lead_) {
      TakeLead(v);
    } else {
      rec_[nrec_++] = v;
      if (nrec_ == 3) {
        nrec_ = 0;
        Place<false>(rec_[0], rec_[1], rec_[2]);
      }
    }
    ++count_;
  }
  // A whole record; kSurveyed as for Placer::Place. Inlined into the loops
  // of the records (where the compiler would rather call it for each one),
  // so that what it reads of the grid and the rule is read once a segment.
  template <bool kSurveyed>
  QRS_ALWAYS_INLINE void Place(double x, double y, double z) {
    Placement p{0, 0, 0};
    const Placer::Where where = placer_.Place<kSurveyed>(x, y, z, &p);
    if (gather_ != nullptr && where == Placer::Where::kCell) gather_->push_back({x, y, z});
    Put(where, p);
  }
  // A record of kept numbers given as their thousandths, where
  // Placer::ByThousandths().
  QRS_ALWAYS_INLINE void PlaceKept(int64_t x, int64_t y, int64_t z) {
    Placement p{0, 0, 0};
    const Placer::Where where = placer_.PlaceKept(x, y, z, &p);
    if (gather_ != nullptr && where == Placer::Where::kCell)
      gather_->push_back({KeptNumbers::Value(x), KeptNumbers::Value(y), KeptNumbers::Value(z)});
    Put(where, p);
  }
  // The record's place (by Placer::Place or PlaceKept) into its cell.
  QRS_ALWAYS_INLINE void Put(Placer::Where where, const Placement& p) {
    switch (where) {
      case Placer::Where::kCell: {
        int64_t owner = owners_.Owner(p.line);
        if (owner == me_ && p.line != lead_line_)
          writer_.Put(p);
        else if (owner < 0 || owner == me_)
          cells_.Add(placer_.StripeOf(p.line), p);
        else
          outside_ = true;  // a line of another segment's: the file has changed
        break;
      }
      case Placer::Where::kNowhere: ++not_placed_; break;
      case Placer::Where::kBeyond:
        ++not_placed_;
        ++beyond_;
        break;
      case Placer::Where::kOutside: outside_ = true; break;
    }
  }

  void set_count(int64_t count) { count_ = count; }
  int64_t count() const { return count_; }

  // The segment read: its cells sorted by stripes, and what it found in r.
  void Finish() {
    cells_.Sort([this](int64_t line) { return placer_.StripeOf(line); });
    r_->count = count_;
    r_->nlead = nlead_;
    r_->not_placed = not_placed_;
    r_->beyond = beyond_;
    r_->outside = outside_;
    for (size_t i = 0; i < nrec_; ++i) r_->tail[r_->ntail++] = rec_[i];
  }

 private:
  const int64_t me_;  // the segment's index
  const size_t lead_;
  const Placer& placer_;
  const LineOwners& owners_;
  CellWriter& writer_;
  StripedCells& cells_;
  PlacePart* r_;
  int64_t lead_line_ = -1;  // a line of this segment's written after the merge
  int64_t count_ = 0, not_placed_ = 0, beyond_ = 0;
  size_t nlead_ = 0;
  bool outside_ = false;
  double rec_[3] = {0, 0, 0};  // the numbers of the record being read
  size_t nrec_ = 0;
  std::vector<SurfacePoint>* gather_;  // null: the records are not gathered
};

// The numbers a source reads of a segment, a piece at a time, into its
// records: by the compilation the scans take (the AVX2 one on a CPU that
// has it), the placing of the records inlined into it, as it was into the
// scan of the text when the two were one loop.
class RecordPieces final : public NumberPieces {
 public:
  explicit RecordPieces(SegmentRecords& records) : records_(records) {}
  void Take(const double* v, size_t n) override {
#ifdef QRS_BYTE_CLASSES_AVX2
    if (UseAvx2Scans()) return TakeAvx2(v, n);
#endif
    TakeAll(v, n);
  }

 private:
  QRS_ALWAYS_INLINE void TakeAll(const double* v, size_t n) {
    for (size_t i = 0; i < n; ++i) records_.Take(v[i]);
  }
#ifdef QRS_BYTE_CLASSES_AVX2
  __attribute__((target(QRS_AVX2_TARGET), flatten)) void TakeAvx2(const double* v, size_t n) { TakeAll(v, n); }
#endif

  SegmentRecords& records_;
};

}  // namespace

void PlaceSegment(const PointSource& source, const TextPoints* text, const Segment& s, const KeptNumbers* kept,
                  size_t lead, const Placer& placer, const LineOwners& owners, CellWriter& writer, PlacePart* r) {
  r->ntail = 0;
  r->has_first = false;
  r->cells.Reset(placer.stripes());
  SegmentRecords records(s, lead, placer, owners, writer, r);
  if (kept != nullptr) {
    // Records of numbers the first pass kept lie within the extent it found.
    if (kept->compact() && placer.ByThousandths()) {
      kept->ForEachThousandthsRecord(
          lead, [&](int64_t m) { records.TakeLead(KeptNumbers::Value(m)); },
          [&](int64_t x, int64_t y, int64_t z) QRS_ALWAYS_INLINE { records.PlaceKept(x, y, z); },
          [&](int64_t m) { records.TakeTail(KeptNumbers::Value(m)); });
    } else {
      kept->ForEachRecord(
          lead, [&](double v) { records.TakeLead(v); },
          [&](double x, double y, double z) QRS_ALWAYS_INLINE { records.Place<true>(x, y, z); },
          [&](double v) { records.TakeTail(v); });
    }
    records.set_count(static_cast<int64_t>(kept->size()));
    r->code = ScanCode::kOk;
  } else {
    SegmentRead read;
    if (text != nullptr) {
      text->ReadEach(s, [&](double v) QRS_ALWAYS_INLINE { records.Take(v); }, &read);
    } else {
      RecordPieces pieces(records);
      source.Read(s, pieces, &read);
    }
    r->code = read.code;
    r->stop_offset = read.stop;
    r->checksum = read.checksum;
  }
  records.Finish();
  if (kept == nullptr) r->cut = s.Describe(records.count(), r->checksum);
}

}  // namespace qrs
