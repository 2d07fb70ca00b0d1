#include "second_pass.h"

#include <algorithm>
#include <vector>

#include "geometry.h"
#include "numeric.h"
#include "text_format.h"

namespace qrs {

int32_t FindLine(const double* b, int32_t n, double y) {
  // b[0] >= b[1] >= ... >= b[n]; line i lies strictly between b[i] and b[i+1].
  double guess = (b[0] - y) * kInverseCellSize;
  if (guess >= 0.0 && guess < n) {
    auto i = static_cast<int32_t>(guess);
    if (y < b[i] && y > b[i + 1]) return i;
  }
  int32_t lo = 0, hi = n + 1;  // first bound that is not above y
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (b[mid] > y)
      lo = mid + 1;
    else
      hi = mid;
  }
  int32_t i = lo - 1;
  if (i < 0 || i >= n) return -1;
  return b[i + 1] < y ? i : -1;
}

int32_t FindColumn(const double* b, int32_t n, double x) {
  // b[0] <= b[1] <= ... <= b[n]; column j lies strictly between b[j] and b[j+1].
  double guess = (x - b[0]) * kInverseCellSize;
  if (guess >= 0.0 && guess < n) {
    auto j = static_cast<int32_t>(guess);
    if (x > b[j] && x < b[j + 1]) return j;
  }
  int32_t lo = 0, hi = n + 1;  // first bound that is not below x
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (b[mid] < x)
      lo = mid + 1;
    else
      hi = mid;
  }
  int32_t j = lo - 1;
  if (j < 0 || j >= n) return -1;
  return b[j + 1] > x ? j : -1;
}

namespace {

struct Placement {
  int32_t* cell;
  int32_t value;
};

// A segment's cells, in file order, then sorted by stripes of grid lines
// with the file order kept within each stripe, so that each stripe can be
// written by a thread of its own.
class StripedCells {
 public:
  void Reset(size_t stripes) {
    added_.clear();
    stripe_of_.clear();
    begin_.assign(stripes + 1, 0);
    mixed_ = false;
  }
  void Add(size_t stripe, const Placement& p) {
    if (!added_.empty() && stripe != stripe_of_.front()) mixed_ = true;
    added_.push_back(p);
    stripe_of_.push_back(static_cast<uint32_t>(stripe));
  }
  // Counting sort of what was added into its stripes. A segment whose
  // records all fall in one stripe (the usual case for files in row order)
  // needs none.
  void Sort() {
    for (uint32_t s : stripe_of_) ++begin_[s + 1];
    for (size_t t = 1; t < begin_.size(); ++t) begin_[t] += begin_[t - 1];
    cells_ = added_.data();
    if (!mixed_) return;
    sorted_.resize(added_.size());
    std::vector<size_t> at(begin_.begin(), begin_.end() - 1);
    for (size_t k = 0; k < added_.size(); ++k) sorted_[at[stripe_of_[k]]++] = added_[k];
    cells_ = sorted_.data();
  }
  void Write(size_t stripe) const {
    for (size_t k = begin_[stripe]; k < begin_[stripe + 1]; ++k) *cells_[k].cell = cells_[k].value;
  }

 private:
  std::vector<Placement> added_, sorted_;
  std::vector<uint32_t> stripe_of_;
  std::vector<size_t> begin_;  // stripe t is cells_[begin_[t], begin_[t + 1])
  const Placement* cells_ = nullptr;
  bool mixed_ = false;
};

// Places records into the grid, or counts them as placed nowhere. A record
// outside the extent of the first pass means the file has changed.
class Placer {
 public:
  Placer(const Extent& e, double coef, Grid& grid, size_t stripes)
      : e_(e), coef_(coef), grid_(grid), stripes_(stripes) {}

  enum class Where { kOutside, kNowhere, kCell };

  Where Place(double x, double y, double z, size_t* stripe, Placement* p) const {
    if (!(x >= e_.Xmin && x <= e_.Xmax && y >= e_.Ymin && y <= e_.Ymax && z >= e_.Zmin && z <= e_.Zmax))
      return Where::kOutside;
    int32_t i = FindLine(grid_.di_max, static_cast<int32_t>(grid_.nb_lig), y);
    int32_t j = FindColumn(grid_.dj_min, static_cast<int32_t>(grid_.nb_col), x);
    if (i < 0 || j < 0) return Where::kNowhere;
    int64_t v = 0;
    ScaleAltitude(z, coef_, &v);  // fits: Zmin and Zmax were checked
    *stripe = static_cast<size_t>(static_cast<uint64_t>(i) * stripes_ / static_cast<uint64_t>(grid_.nb_lig));
    *p = {&grid_.itab[i][j], static_cast<int32_t>(v)};
    return Where::kCell;
  }

  size_t stripes() const { return stripes_; }

 private:
  const Extent& e_;
  double coef_;
  Grid& grid_;
  size_t stripes_;
};

// What one segment found: its whole records, placed, and the numbers at
// either end that belong to records it shares with its neighbours.
struct PlacePart {
  int64_t count = 0;
  double lead[2] = {0, 0};  // numbers that finish a record begun before
  size_t nlead = 0;
  double tail[2] = {0, 0};  // numbers that begin a record finished after
  size_t ntail = 0;
  bool has_first = false;   // the record the lead numbers finish has a cell:
  size_t first_stripe = 0;  // it is written before the segment's own
  Placement first{nullptr, 0};
  StripedCells cells;  // the segment's own records
  int64_t not_placed = 0;
  bool outside = false;
  RangeScan scan{nullptr, ScanCode::kOk};
  int64_t stop_offset = 0;
  FileSegment cut;
};

void PlaceSegment(const Segment& s, size_t lead, const Placer& placer, PlacePart* r) {
  r->ntail = 0;
  r->has_first = false;
  r->cells.Reset(placer.stripes());
  // Counters live on this thread's stack while the segment is read: the
  // parts of the threads lie side by side in memory.
  int64_t count = 0, not_placed = 0;
  size_t nlead = 0;
  bool outside = false;
  double rec[3];
  size_t nrec = 0;
  StripedCells& cells = r->cells;
  r->scan = ScanNumbers(s.first(), s.stop(), [&](double v, const char*) {
    if (nlead < lead) {
      r->lead[nlead++] = v;
    } else {
      rec[nrec++] = v;
      if (nrec == 3) {
        nrec = 0;
        size_t stripe = 0;
        Placement p{nullptr, 0};
        switch (placer.Place(rec[0], rec[1], rec[2], &stripe, &p)) {
          case Placer::Where::kCell: cells.Add(stripe, p); break;
          case Placer::Where::kNowhere: ++not_placed; break;
          case Placer::Where::kOutside: outside = true; break;
        }
      }
    }
    ++count;
  });
  cells.Sort();
  r->count = count;
  r->nlead = nlead;
  r->not_placed = not_placed;
  r->outside = outside;
  for (size_t i = 0; i < nrec; ++i) r->tail[r->ntail++] = rec[i];
  r->stop_offset = s.OffsetOf(r->scan.stop);
  r->cut = s.Describe(count);
}

class PlacePass : public SegmentPass {
 public:
  PlacePass(const TextSource& f, const std::string& name, const SurveyResult& survey, const Placer& placer,
            WorkerPool& pool, Progress* progress, PlaceResult* result, std::string* err)
      : f_(f),
        name_(name),
        changed_(name + ": the input file changed during the conversion"),
        survey_(survey),
        placer_(placer),
        pool_(pool),
        parts_(static_cast<size_t>(pool.size())),
        before_(survey.segments.size() + 1, 0),
        progress_(progress),
        result_(result),
        err_(err) {
    for (size_t k = 0; k < survey.segments.size(); ++k) before_[k + 1] = before_[k] + survey.segments[k].numbers;
  }

  void Scan(size_t slot, const Segment& s) override {
    size_t lead = static_cast<size_t>((3 - before_[static_cast<size_t>(s.index)] % 3) % 3);
    PlaceSegment(s, lead, placer_, &parts_[slot]);
  }

  Next Merge(size_t slot, const Segment& s) override {
    const FileSegment& was = survey_.segments[static_cast<size_t>(s.index)];
    if (s.status != Segment::Status::kOk) {
      *err_ = s.status == Segment::Status::kReadError ? LoadError(f_, name_, s)
                                                      : changed_ + " (" + LoadError(f_, name_, s) + ")";
      return Next::kFail;
    }
    PlacePart& r = parts_[slot];
    if (r.scan.code != ScanCode::kOk) {
      *err_ = changed_ + " (" + ErrorAt(f_, name_, r.stop_offset, ScanProblem(r.scan.code), false) + ")";
      return Next::kFail;
    }
    bool outside = r.outside;
    for (size_t j = 0; j < r.nlead; ++j) pending_[npending_++] = r.lead[j];
    if (npending_ == 3) {
      switch (placer_.Place(pending_[0], pending_[1], pending_[2], &r.first_stripe, &r.first)) {
        case Placer::Where::kCell: r.has_first = true; break;
        case Placer::Where::kNowhere: ++result_->not_placed; break;
        case Placer::Where::kOutside: outside = true; break;
      }
      npending_ = 0;
    }
    if (outside) {
      *err_ = changed_ + " (a record lies outside the extent its first reading gave)";
      return Next::kFail;
    }
    result_->not_placed += r.not_placed;
    for (size_t j = 0; j < r.ntail; ++j) pending_[npending_++] = r.tail[j];
    numbers_ += r.count;
    bytes_ = s.OffsetOf(s.stop());
    if (r.cut.begin != was.begin || r.cut.end != was.end || r.cut.numbers != was.numbers ||
        r.cut.checksum != was.checksum) {
      moved_at_ = was.begin;
      return Next::kEnd;
    }
    return Next::kGoOn;
  }

  // Each thread writes the cells of its stripe, segment after segment.
  void WaveDone(size_t merged) override {
    pool_.Run(placer_.stripes(), [&](size_t t) {
      for (size_t i = 0; i < merged; ++i) {
        const PlacePart& r = parts_[i];
        if (r.has_first && r.first_stripe == t) *r.first.cell = r.first.value;
        r.cells.Write(t);
      }
    });
    result_->records = numbers_ / 3;
    if (progress_ != nullptr) progress_->Reached(result_->records, bytes_);
  }

  // After the last segment: the file must have given what it gave before.
  bool Finish() {
    int64_t expected = survey_.records, got = result_->records;
    if (got != expected || npending_ != 0) {
      *err_ = changed_ + " (" + FormatD(expected) + " records at the first reading, " +
              (got > expected ? "more" : FormatD(got) + (npending_ != 0 ? " and a part" : "")) + " at the second)";
      return false;
    }
    if (moved_at_ >= 0 || numbers_ != before_.back()) {
      *err_ = changed_ + " (its text differs from byte " + FormatD(std::max<int64_t>(moved_at_, 0)) + " on)";
      return false;
    }
    return true;
  }

 private:
  const TextSource& f_;
  const std::string& name_;
  const std::string changed_;
  const SurveyResult& survey_;
  const Placer& placer_;
  WorkerPool& pool_;
  std::vector<PlacePart> parts_;
  std::vector<int64_t> before_;  // numbers before each segment
  Progress* progress_;
  PlaceResult* result_;
  std::string* err_;
  int64_t numbers_ = 0;
  int64_t bytes_ = 0;
  double pending_[3] = {0, 0, 0};
  size_t npending_ = 0;
  int64_t moved_at_ = -1;  // where the text first differs from the first pass's
};

}  // namespace

bool PlaceRecords(const TextSource& f, const std::string& name, const SurveyResult& survey, double coef, Grid& grid,
                  WorkerPool& pool, Progress* progress, PlaceResult* result, std::string* err) {
  *result = PlaceResult{};
  Placer placer(survey.extent, coef, grid, static_cast<size_t>(std::min<int64_t>(pool.size(), grid.nb_lig)));
  PlacePass pass(f, name, survey, placer, pool, progress, result, err);
  if (!RunSegments(f, pool, static_cast<int64_t>(survey.segments.size()), pass)) return false;
  return pass.Finish();
}

}  // namespace qrs
