#include "engine/second_pass.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "base/always_inline.h"
#include "engine/geometry.h"
#include "base/numeric.h"
#include "platform/platform.h"
#include "base/text_format.h"

namespace qrs {

int32_t SearchLine(const double* b, int32_t n, double y) {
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

int32_t SearchColumn(const double* b, int32_t n, double x) {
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

// A record's place in the grid and the value it brings; twelve bytes, as
// the cells of shared lines wait in these for their segment's merge.
struct Placement {
  int32_t value;
  int32_t line, col;
};

// Writes records into their cells by the statistic, in file order within
// each line. Beside the grid it keeps, for kFirst, kMin and kMax, a bit a
// cell telling whether it has received a record (each line in words of its
// own, so that threads writing different lines never share one), and for
// kMean the sum of each cell's values, the grid counting them meanwhile.
class CellWriter {
 public:
  CellWriter(Stat stat, Grid& grid) : stat_(stat), grid_(grid), words_(static_cast<size_t>((grid.nb_col + 63) / 64)) {}

  bool Prepare(const std::string& name, std::string* err) {
    size_t cells = static_cast<size_t>(grid_.nb_lig) * static_cast<size_t>(grid_.nb_col);
    uint64_t bytes = 0;
    if (stat_ == Stat::kFirst || stat_ == Stat::kMin || stat_ == Stat::kMax)
      bytes = 8 * static_cast<uint64_t>(words_) * static_cast<uint64_t>(grid_.nb_lig);
    if (stat_ == Stat::kMean) bytes = 8 * static_cast<uint64_t>(cells);
    uint64_t available = AvailableMemoryBytes();
    if (bytes != 0 && available != 0 && bytes > available) {
      *err = name + ": the " + StatName(stat_) + " of every cell needs " + FormatD(static_cast<int64_t>(bytes >> 20)) +
             " MiB of memory beside the grid, and " + FormatD(static_cast<int64_t>(available >> 20)) +
             " MiB are available";
      return false;
    }
    if (stat_ == Stat::kMean) sums_.assign(cells, 0);
    if (bytes != 0 && stat_ != Stat::kMean) seen_.assign(words_ * static_cast<size_t>(grid_.nb_lig), 0);
    return true;
  }

  void Put(const Placement& p) {
    int32_t& cell = grid_.itab[p.line][p.col];
    switch (stat_) {
      case Stat::kLast: cell = p.value; break;
      case Stat::kFirst:
        if (Mark(p)) cell = p.value;
        break;
      case Stat::kMin:
        if (Mark(p) || p.value < cell) cell = p.value;
        break;
      case Stat::kMax:
        if (Mark(p) || p.value > cell) cell = p.value;
        break;
      case Stat::kMean:
        sums_[static_cast<size_t>(p.line) * static_cast<size_t>(grid_.nb_col) + static_cast<size_t>(p.col)] += p.value;
        [[fallthrough]];
      case Stat::kCount:
        if (cell != INT32_MAX) ++cell;
        break;
    }
  }

  // After the pass, lines [from, to): what each cell holds in the end.
  void Finish(int64_t from, int64_t to, int32_t empty) {
    if (stat_ == Stat::kLast) return;
    for (int64_t i = from; i < to; ++i) {
      int32_t* row = grid_.itab[i];
      for (int64_t j = 0; j < grid_.nb_col; ++j) {
        if (stat_ == Stat::kCount) {
          if (row[j] == 0) row[j] = empty;
        } else if (stat_ == Stat::kMean) {
          int64_t sum = sums_[static_cast<size_t>(i * grid_.nb_col + j)];
          row[j] = row[j] == 0 ? empty : static_cast<int32_t>(RoundedMean(sum, row[j]));
        } else if (!Seen(i, j)) {
          row[j] = empty;
        }
      }
    }
  }

 private:
  bool Seen(int64_t line, int64_t col) const {
    return (seen_[static_cast<size_t>(line) * words_ + static_cast<size_t>(col >> 6)] >> (col & 63)) & 1;
  }
  // Marks the cell as having received a record; true when it had none.
  bool Mark(const Placement& p) {
    uint64_t& w = seen_[static_cast<size_t>(p.line) * words_ + static_cast<size_t>(p.col >> 6)];
    uint64_t bit = uint64_t{1} << (p.col & 63);
    bool first = (w & bit) == 0;
    w |= bit;
    return first;
  }

  Stat stat_;
  Grid& grid_;
  size_t words_;                // words of seen_ a line
  std::vector<uint64_t> seen_;  // kFirst, kMin, kMax
  std::vector<int64_t> sums_;   // kMean
};

// A segment's cells, in file order, then sorted by stripes of grid lines
// with the file order kept within each stripe, so that each stripe can be
// written by a thread of its own.
class StripedCells {
 public:
  void Reset(size_t stripes) {
    added_.clear();
    begin_.assign(stripes + 1, 0);
    first_stripe_ = 0;
    mixed_ = false;
  }
  void Add(size_t stripe, const Placement& p) {
    if (added_.empty())
      first_stripe_ = stripe;
    else if (stripe != first_stripe_)
      mixed_ = true;
    added_.push_back(p);
  }
  // Counting sort of what was added into its stripes, stripe_of(line)
  // giving a line's. A segment whose records all fall in one stripe (the
  // usual case for files in row order) needs none.
  template <class StripeOf>
  void Sort(StripeOf&& stripe_of) {
    cells_ = added_.data();
    if (!mixed_) {
      if (!added_.empty())
        for (size_t t = first_stripe_ + 1; t < begin_.size(); ++t) begin_[t] = added_.size();
      return;
    }
    for (const Placement& p : added_) ++begin_[stripe_of(p.line) + 1];
    for (size_t t = 1; t < begin_.size(); ++t) begin_[t] += begin_[t - 1];
    sorted_.resize(added_.size());
    std::vector<size_t> at(begin_.begin(), begin_.end() - 1);
    for (const Placement& p : added_) sorted_[at[stripe_of(p.line)]++] = p;
    cells_ = sorted_.data();
  }
  void Write(size_t stripe, CellWriter& writer) const {
    for (size_t k = begin_[stripe]; k < begin_[stripe + 1]; ++k) writer.Put(cells_[k]);
  }

 private:
  std::vector<Placement> added_, sorted_;
  std::vector<size_t> begin_;  // stripe t is cells_[begin_[t], begin_[t + 1])
  const Placement* cells_ = nullptr;
  size_t first_stripe_ = 0;
  bool mixed_ = false;
};

// Places records into the grid, or counts them as placed nowhere. A record
// outside the extent of the first pass means the file has changed.
class Placer {
 public:
  Placer(const Extent& e, const PlaceRule& rule, Grid& grid, size_t stripes)
      : e_(e),
        rule_(rule),
        coef_(static_cast<uint64_t>(rule.coef)),
        grid_(grid),
        stripes_(stripes),
        stripe_of_line_(static_cast<size_t>(grid.nb_lig)) {
    for (size_t i = 0; i < stripe_of_line_.size(); ++i)
      stripe_of_line_[i] = static_cast<uint32_t>(static_cast<uint64_t>(i) * stripes_ / stripe_of_line_.size());
  }

  enum class Where { kOutside, kNowhere, kCell };

  // kSurveyed: the record is one the first pass surveyed (kept numbers),
  // within the extent by its making.
  template <bool kSurveyed = false>
  Where Place(double x, double y, double z, Placement* p) const {
    if (!kSurveyed &&
        !(x >= e_.Xmin && x <= e_.Xmax && y >= e_.Ymin && y <= e_.Ymax && z >= e_.Zmin && z <= e_.Zmax))
      return Where::kOutside;
    int64_t i, j;
    if (rule_.lattice == nullptr) {
      i = FindLine(grid_.di_max, static_cast<int32_t>(grid_.nb_lig), y);
      j = FindColumn(grid_.dj_min, static_cast<int32_t>(grid_.nb_col), x);
      if (i < 0 || j < 0) return Where::kNowhere;
    } else {
      const LatticeGrid& g = *rule_.lattice;
      i = g.row0 - g.lattice.Row(y);
      j = g.lattice.Column(x) - g.col0;
      if (i < 0 || i >= grid_.nb_lig || j < 0 || j >= grid_.nb_col) return Where::kNowhere;
    }
    // Fits: Zmin and Zmax were checked, and so was the coefficient.
    *p = {ScaleFittingAltitude(z, coef_), static_cast<int32_t>(i), static_cast<int32_t>(j)};
    return Where::kCell;
  }

  size_t stripes() const { return stripes_; }
  size_t StripeOf(int64_t line) const { return stripe_of_line_[static_cast<size_t>(line)]; }

  // The line a record of this Y goes to, if it goes to any; otherwise a
  // line next to where it would be (within the grid).
  int64_t NearestLine(double y) const {
    int64_t i;
    if (rule_.lattice == nullptr) {
      // Bounds above y, less one: the line whose upper bound is above y.
      const double* b = grid_.di_max;
      i = std::upper_bound(b, b + grid_.nb_lig + 1, y, [](double v, double bound) { return bound <= v; }) - b - 1;
    } else {
      i = rule_.lattice->row0 - rule_.lattice->lattice.Row(y);
    }
    return std::clamp<int64_t>(i, 0, grid_.nb_lig - 1);
  }

 private:
  const Extent& e_;
  const PlaceRule& rule_;
  uint64_t coef_;  // rule_.coef, whole
  Grid& grid_;
  size_t stripes_;
  std::vector<uint32_t> stripe_of_line_;
};

// Which segment may write the cells of each grid line as it is scanned,
// with no regard to the others: the only one whose Y numbers (by the first
// pass) fall on the line, or the line next to it. The cells of shared lines
// are written in file order after the merges.
class LineOwners {
 public:
  static constexpr int64_t kShared = -1;

  LineOwners(const SurveyResult& survey, const Placer& placer, int64_t lines)
      : owner_(static_cast<size_t>(lines), kNone), final_after_(static_cast<size_t>(lines), 0) {
    // A record shares at most two segments when each has three numbers.
    bool short_segment = false;
    for (size_t k = 0; k < survey.segments.size(); ++k) {
      const FileSegment& seg = survey.segments[k];
      short_segment = short_segment || (seg.numbers < 3 && k + 1 < survey.segments.size());
      if (seg.y_lo > seg.y_hi) continue;
      // North (y_hi) to south (y_lo), a line more on either side.
      int64_t from = std::max<int64_t>(placer.NearestLine(seg.y_hi) - 1, 0);
      int64_t to = std::min<int64_t>(placer.NearestLine(seg.y_lo) + 1, lines - 1);
      for (int64_t i = from; i <= to; ++i) {
        int64_t& o = owner_[static_cast<size_t>(i)];
        o = o == kNone ? static_cast<int64_t>(k) : kShared;
        // Its last segment, and the next, which may end a record begun in it.
        final_after_[static_cast<size_t>(i)] = static_cast<int64_t>(k) + 2;
      }
    }
    // Lines from the first: each is final once those before it are too.
    int64_t all = static_cast<int64_t>(survey.segments.size());
    for (size_t i = 0; i < final_after_.size(); ++i) {
      if (short_segment) final_after_[i] = all;
      if (i > 0) final_after_[i] = std::max(final_after_[i], final_after_[i - 1]);
      final_after_[i] = std::min(final_after_[i], all);
    }
  }

  // How many lines from the first are written by no segment past the first
  // `segments` ones.
  int64_t FinalLines(int64_t segments, int64_t from) const {
    int64_t n = from;
    while (n < static_cast<int64_t>(final_after_.size()) && final_after_[static_cast<size_t>(n)] <= segments) ++n;
    return n;
  }

  // The segment that owns line i, or a negative value when none does.
  int64_t Owner(int64_t i) const {
    int64_t o = owner_[static_cast<size_t>(i)];
    return o == kNone ? kShared : o;
  }

 private:
  static constexpr int64_t kNone = -2;  // no Y falls on the line
  std::vector<int64_t> owner_;
  std::vector<int64_t> final_after_;  // by line: segments after whose writes it and those before are final
};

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
  bool outside = false;
  RangeScan scan{nullptr, ScanCode::kOk};
  int64_t stop_offset = 0;
  FileSegment cut;
  uint64_t checksum = 0;  // of the bytes scanned
};

// Places the numbers of segment s, from its bytes or, when the first pass
// kept them (`kept` not null), from those. A record on a line the segment
// owns is written at once; one on a shared line is kept in r->cells. A line
// the segment owns is taken as shared when the record begun in the segment
// before has its Y here (lead 2), as that record is written after the merge
// and comes first.
void PlaceSegment(const Segment& s, const KeptNumbers* kept, size_t lead, const Placer& placer,
                  const LineOwners& owners, CellWriter& writer, const RecordFormat& format, PlacePart* r) {
  r->ntail = 0;
  r->has_first = false;
  r->cells.Reset(placer.stripes());
  const int64_t me = s.index;
  int64_t lead_line = -1;  // a line of this segment's written after the merge
  // Counters live on this thread's stack while the segment is read: the
  // parts of the threads lie side by side in memory.
  int64_t count = 0, not_placed = 0;
  size_t nlead = 0;
  bool outside = false;
  double rec[3];
  size_t nrec = 0;
  StripedCells& cells = r->cells;
  auto take_lead = [&](double v) {
    r->lead[nlead++] = v;
    if (lead == 2 && nlead == 1) lead_line = placer.NearestLine(v);
  };
  // Inlined into the loops of the records (where the compiler would rather
  // call it for each one), so that what it reads of the grid and the rule
  // is read once a segment.
  // The record's place (by Placer::Place) into its cell.
  auto put = [&](Placer::Where where, const Placement& p) QRS_ALWAYS_INLINE {
    switch (where) {
      case Placer::Where::kCell: {
        int64_t owner = owners.Owner(p.line);
        if (owner == me && p.line != lead_line)
          writer.Put(p);
        else if (owner < 0 || owner == me)
          cells.Add(placer.StripeOf(p.line), p);
        else
          outside = true;  // a line of another segment's: the file has changed
        break;
      }
      case Placer::Where::kNowhere: ++not_placed; break;
      case Placer::Where::kOutside: outside = true; break;
    }
  };
  auto place = [&](auto surveyed, double x, double y, double z) QRS_ALWAYS_INLINE {
    Placement p{0, 0, 0};
    put(placer.Place<decltype(surveyed)::value>(x, y, z, &p), p);
  };
  LineCounts lines;
  if (kept != nullptr) {
    // Records of numbers the first pass kept lie within the extent it found.
    auto place_surveyed = [&](double x, double y, double z) QRS_ALWAYS_INLINE {
      place(std::true_type{}, x, y, z);
    };
    auto take_tail = [&](double v) { rec[nrec++] = v; };
    kept->ForEachRecord(lead, take_lead, place_surveyed, take_tail);
    count = static_cast<int64_t>(kept->size());
    r->scan = {nullptr, ScanCode::kOk};
  } else {
    auto take = [&](double v, const char*) {
      if (nlead < lead) {
        take_lead(v);
      } else {
        rec[nrec++] = v;
        if (nrec == 3) {
          nrec = 0;
          place(std::false_type{}, rec[0], rec[1], rec[2]);
        }
      }
      ++count;
    };
    ChecksumStream checksum;
    r->scan = ScanRecordsFastest(s, format, &checksum, &lines, take);
    r->checksum = checksum.Value();
  }
  cells.Sort([&placer](int64_t line) { return placer.StripeOf(line); });
  r->count = count;
  r->nlead = nlead;
  r->not_placed = not_placed;
  r->outside = outside;
  for (size_t i = 0; i < nrec; ++i) r->tail[r->ntail++] = rec[i];
  if (kept == nullptr) {
    r->stop_offset = s.OffsetOf(r->scan.stop);
    r->cut = s.Describe(count, r->checksum);
  }
}

// Kept numbers placed are given back to the system in batches of about this
// many bytes (PlacePass::LetGoPlaced).
constexpr size_t kLetGoBatchBytes = size_t{32} << 20;

class PlacePass : public SegmentPass {
 public:
  PlacePass(const TextSource& f, const std::string& name, SurveyResult& survey, const Placer& placer,
            const LineOwners& owners, const PlaceRule& rule, CellWriter& writer, WorkerPool& pool,
            Progress* progress, PlaceResult* result, std::string* err)
      : f_(f),
        format_(rule.format),
        rule_(rule),
        name_(name),
        changed_(name + ": the input file changed during the conversion"),
        survey_(survey),
        placer_(placer),
        owners_(owners),
        writer_(writer),
        parts_(SegmentSlots(pool)),
        stripe_mu_(new std::mutex[placer.stripes()]),
        written_(new std::atomic<int64_t>[placer.stripes()]),
        before_(survey.segments.size() + 1, 0),
        progress_(progress),
        result_(result),
        err_(err) {
    for (size_t k = 0; k < survey.segments.size(); ++k) before_[k + 1] = before_[k] + survey.segments[k].numbers;
    for (size_t t = 0; t < placer.stripes(); ++t) written_[t].store(0, std::memory_order_relaxed);
  }

  void Scan(size_t slot, const Segment& s) override {
    size_t lead = static_cast<size_t>((3 - before_[static_cast<size_t>(s.index)] % 3) % 3);
    size_t k = static_cast<size_t>(s.index);
    PlaceSegment(s, s.loaded ? nullptr : &survey_.numbers[k], lead, placer_, owners_, writer_, format_,
                 &parts_[slot]);
  }

  // Once the merge may take the segment: a batch of numbers given back
  // takes a few milliseconds, which the merge, and the threads held by it,
  // need not wait for (unless this thread is the one that merges).
  void Scanned(int64_t k) override {
    if (rule_.let_go_numbers && !NeedsBytes(k)) LetGoPlaced(&survey_.numbers[static_cast<size_t>(k)]);
  }

  // The kept numbers of segments placed, given back to the system some
  // kLetGoBatchBytes at a time, in one request (KeptNumbers::ReleaseAll):
  // each request stops every core that runs the pass, once, and a request
  // a segment (some 400 for a 16-million-record file) took several times
  // the time the pages themselves took.
  void LetGoPlaced(KeptNumbers* numbers) {
    std::vector<KeptNumbers*> batch;
    {
      std::lock_guard<std::mutex> lock(let_go_mu_);
      let_go_.push_back(numbers);
      let_go_bytes_ += numbers->held_bytes();
      if (let_go_bytes_ < kLetGoBatchBytes) return;
      batch.swap(let_go_);
      let_go_bytes_ = 0;
    }
    KeptNumbers::ReleaseAll(batch.data(), batch.size());
  }

  // The kept numbers placed and not yet given back, once the pass is done.
  void LetGoRest() {
    KeptNumbers::ReleaseAll(let_go_.data(), let_go_.size());
    let_go_.clear();
    let_go_bytes_ = 0;
  }

  bool NeedsBytes(int64_t k) const override { return survey_.kept[static_cast<size_t>(k)] == 0; }

  Next Merge(size_t slot, const Segment& s) override {
    const FileSegment& was = survey_.segments[static_cast<size_t>(s.index)];
    if (!s.loaded) parts_[slot].cut = was;  // as the first pass read it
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
      switch (placer_.Place(pending_[0], pending_[1], pending_[2], &r.first)) {
        case Placer::Where::kCell: {
          r.first_stripe = placer_.StripeOf(r.first.line);
          // Written after the merge, in file order with the shared lines:
          // its line must be one no later segment writes at once.
          int64_t owner = owners_.Owner(r.first.line);
          r.has_first = owner < s.index || (owner == s.index && r.nlead == 2);
          outside = outside || !r.has_first;
          break;
        }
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
    bytes_ = r.cut.end;
    // Its cells may be written now (even those of a segment that moved, the
    // conversion failing then): the runner waits for the writes of every
    // segment merged.
    merged_.store(s.index + 1, std::memory_order_release);
    if (r.cut.begin != was.begin || r.cut.end != was.end || r.cut.numbers != was.numbers ||
        r.cut.checksum != was.checksum) {
      moved_at_ = was.begin;
      return Next::kEnd;
    }
    return Next::kGoOn;
  }

  void Progressed() override {
    result_->records = numbers_ / 3;
    if (progress_ != nullptr) progress_->Reached(result_->records, bytes_);
    if (rule_.lines_final != nullptr) {
      int64_t n = owners_.FinalLines(Released(merged_.load(std::memory_order_acquire)), final_lines_);
      if (n > final_lines_) {
        writer_.Finish(final_lines_, n, rule_.empty);
        final_lines_ = n;
        rule_.lines_final->Reached(n);
      }
    }
  }

  // Lines from the first whose cells Progressed has made final.
  int64_t final_lines() const { return final_lines_; }

  // Writes the cells of shared lines of the merged segments, a stripe of
  // lines at a time, segment after segment within each stripe, so that
  // several threads write at once in file order.
  bool Help() override {
    const size_t stripes = placer_.stripes();
    const size_t from = next_stripe_.fetch_add(1, std::memory_order_relaxed);
    bool helped = false;
    for (size_t u = 0; u < stripes; ++u) {
      size_t t = (from + u) % stripes;
      if (written_[t].load(std::memory_order_acquire) >= merged_.load(std::memory_order_acquire)) continue;
      std::unique_lock<std::mutex> lock(stripe_mu_[t], std::try_to_lock);
      if (!lock.owns_lock()) continue;
      int64_t k = written_[t].load(std::memory_order_relaxed);
      const int64_t upto = merged_.load(std::memory_order_acquire);
      for (; k < upto; ++k) {
        const PlacePart& r = parts_[static_cast<size_t>(k) % parts_.size()];
        if (r.has_first && r.first_stripe == t) writer_.Put(r.first);
        r.cells.Write(t, writer_);
      }
      written_[t].store(k, std::memory_order_release);
      helped = true;
    }
    return helped;
  }

  int64_t Released(int64_t merged) const override {
    int64_t done = merged;
    for (size_t t = 0; t < placer_.stripes(); ++t) done = std::min(done, written_[t].load(std::memory_order_acquire));
    return done;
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
  const RecordFormat& format_;
  const PlaceRule& rule_;
  const std::string& name_;
  const std::string changed_;
  SurveyResult& survey_;  // its numbers are let go with rule_.let_go_numbers
  const Placer& placer_;
  const LineOwners& owners_;
  CellWriter& writer_;
  std::vector<PlacePart> parts_;
  std::unique_ptr<std::mutex[]> stripe_mu_;             // held by the thread writing a stripe
  std::unique_ptr<std::atomic<int64_t>[]> written_;    // by stripe: segments whose cells there are written
  std::atomic<int64_t> merged_{0};                      // segments merged, whose cells may be written
  std::atomic<size_t> next_stripe_{0};                  // where the next Help starts, to spread the threads
  std::vector<int64_t> before_;  // numbers before each segment
  Progress* progress_;
  PlaceResult* result_;
  std::string* err_;
  int64_t numbers_ = 0;
  std::mutex let_go_mu_;             // for the two below
  std::vector<KeptNumbers*> let_go_;  // kept numbers placed, to be given back
  size_t let_go_bytes_ = 0;           // the bytes they hold
  int64_t bytes_ = 0;
  double pending_[3] = {0, 0, 0};
  size_t npending_ = 0;
  int64_t moved_at_ = -1;  // where the text first differs from the first pass's
  int64_t final_lines_ = 0;
};

}  // namespace

bool PlaceRecords(const TextSource& f, const std::string& name, SurveyResult& survey, const PlaceRule& rule,
                  Grid& grid, WorkerPool& pool, Progress* progress, PlaceResult* result, std::string* err) {
  *result = PlaceResult{};
  if (!IsScaleCoef(rule.coef)) {
    *err = name + ": the altitudes cannot be scaled by " + FormatLf(rule.coef) + " (a whole number 1 to 2047)";
    return false;
  }
  CellWriter writer(rule.stat, grid);
  if (!writer.Prepare(name, err)) return false;
  size_t stripes = static_cast<size_t>(std::min<int64_t>(pool.size(), grid.nb_lig));
  Placer placer(survey.extent, rule, grid, stripes);
  LineOwners owners(survey, placer, grid.nb_lig);
  PlacePass pass(f, name, survey, placer, owners, rule, writer, pool, progress, result, err);
  const bool ran = RunSegments(f, rule.format.delimited, pool, static_cast<int64_t>(survey.segments.size()), pass);
  pass.LetGoRest();
  if (!ran || !pass.Finish()) return false;
  // The lines not made final as the pass went.
  const int64_t done = pass.final_lines();
  pool.Run(stripes, [&](size_t t) {
    int64_t n = grid.nb_lig - done, k = static_cast<int64_t>(t), m = static_cast<int64_t>(stripes);
    writer.Finish(done + n * k / m, done + n * (k + 1) / m, rule.empty);
  });
  return true;
}

}  // namespace qrs
