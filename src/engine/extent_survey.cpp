/*
 * Surveys a point source in one pass over its segments and fills a SurveyResult with extent,
 * record count, cuts and, within a byte budget, the numbers themselves. Scan works on one segment
 * in its slot's SurveyPart and shares just two atomics with other scans. Merge folds that part
 * into the running totals and must see segments in file order, since the count of numbers so far
 * decides which are X, Y or Z. Finish, called once the segments have run without failure, rejects
 * an incomplete or empty source and sets the extent.
 */
#include "engine/extent_survey.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "base/text_format.h"

namespace qrs {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// What one segment found.
struct SurveyPart {
  SegmentSurvey found;
  FileSegment cut;
  KeptNumbers numbers;  // when kept for the second pass
  bool kept = false;
};

class SurveyPass : public SegmentPass {
 public:
  SurveyPass(const PointSource& source, const SurveyOptions& options, size_t slots, Progress* progress,
             SurveyResult* result, std::string* err)
      : source_(source),
        keep_bytes_(options.keep_bytes),
        parts_(slots),
        progress_(progress),
        result_(result),
        err_(err) {}

  void Scan(size_t slot, const Segment& s) override {
    SurveyPart& r = parts_[slot];
    // The slot's previous buffer is taken out before the part is reset, so that its memory can
    // serve again.
    KeptNumbers numbers = std::move(r.numbers);
    r = SurveyPart{};
    // These relaxed loads merely spare useless work; the budget itself is enforced by the
    // fetch_add below.
    bool keep = keep_bytes_ > 0 && !refused_.load(std::memory_order_relaxed) &&
                kept_bytes_.load(std::memory_order_relaxed) < keep_bytes_;
    if (!keep) numbers.Clear();
    try {
      source_.Survey(s, keep ? &numbers : nullptr, &r.found);
    } catch (const std::bad_alloc&) {
      if (!keep) throw;
      // The memory for the numbers could not be had: this segment and
      // those after it are read again in the second pass.
      refused_.store(true, std::memory_order_relaxed);
      numbers = KeptNumbers();
      keep = false;
      // The failed attempt may have left partial findings, which must not mix with those of the
      // second reading.
      r.found = SegmentSurvey{};
      source_.Survey(s, nullptr, &r.found);
    }
    // Kept while the budget lasts; the bytes are counted as they are taken.
    int64_t bytes = static_cast<int64_t>(numbers.bytes());
    // Bytes that overshoot are not given back, so one refusal ends keeping for later scans: with a
    // budget of 100 and 90 taken, a segment of 20 makes 110 and is not kept.
    r.kept = keep && r.found.code == ScanCode::kOk &&
             kept_bytes_.fetch_add(bytes, std::memory_order_relaxed) + bytes <= keep_bytes_;
    r.numbers = std::move(numbers);
    // A segment kept is not read again and needs no checksum, unless the
    // budget runs out before it is counted.
    uint64_t sum = 0;
    if (!r.kept) sum = keep ? source_.Checksum(s) : r.found.checksum;
    r.cut = s.Describe(r.found.count, sum);
  }

  Next Merge(size_t slot, const Segment& s) override {
    if (s.status != Segment::Status::kOk) {
      *err_ = source_.LoadError(s);
      return Next::kFail;
    }
    SurveyPart& part = parts_[slot];
    const SegmentSurvey& r = part.found;
    // With 7 numbers before the segment the phase is 1: its class 0 is Y, class 1 is Z and class 2
    // is X.
    int phase = static_cast<int>(numbers_ % 3);
    for (int cls = 0; cls < 3; ++cls) {
      int role = (phase + cls) % 3;
      if (r.lo[cls] < lo_[role]) lo_[role] = r.lo[cls];
      if (r.hi[cls] > hi_[role]) hi_[role] = r.hi[cls];
      // A class without numbers has lo above hi and leaves the cut's Y range alone.
      if (role == 1 && r.lo[cls] <= r.hi[cls]) {
        part.cut.y_lo = r.lo[cls];
        part.cut.y_hi = r.hi[cls];
      }
    }
    if (r.count >= 2) last_two_[0] = r.last_two[0];
    // Must come before last_two_[1] is overwritten: a lone number pushes the former last one back
    // a place.
    if (r.count == 1) last_two_[0] = last_two_[1];
    if (r.count >= 1) last_two_[1] = r.last_two[1];
    numbers_ += r.count;
    bytes_ = part.cut.end;
    result_->segments.push_back(part.cut);
    result_->kept.push_back(part.kept);
    result_->numbers.emplace_back();
    // Segments, kept and numbers grow together, one entry a segment, so an index means the same in
    // all three.
    if (part.kept) std::swap(result_->numbers.back(), part.numbers);
    result_->lines.kept += r.lines.kept;
    result_->lines.dropped += r.lines.dropped;
    result_->lines.header = result_->lines.header || r.lines.header;
    // Tested after the totals are merged, so that the records reported include those before the
    // fault.
    if (r.code != ScanCode::kOk) {
      Report();
      *err_ = source_.MessageAt(r.stop, ScanProblem(r.code), false);
      return Next::kFail;
    }
    return Next::kGoOn;
  }

  void Progressed() override { Report(); }

  // After the last segment: the records, or why there are none.
  bool Finish() {
    if (numbers_ % 3 != 0) {
      // The start of the incomplete record: after 8 numbers the remainder is 2, and it begins at
      // the last number but one.
      int64_t at = numbers_ % 3 == 1 ? last_two_[1] : last_two_[0];
      *err_ = source_.MessageAt(at, "incomplete record, " + FormatD(numbers_ % 3) + " of 3 numbers", true);
      return false;
    }
    if (numbers_ == 0) {
      *err_ = source_.name() + ": no record in the file";
      return false;
    }
    result_->extent = {lo_[0], hi_[0], lo_[1], hi_[1], lo_[2], hi_[2]};
    return true;
  }

 private:
  void Report() {
    result_->records = numbers_ / 3;
    if (progress_ != nullptr) progress_->Reached(result_->records, bytes_);
  }

  const PointSource& source_;
  const int64_t keep_bytes_;
  std::atomic<int64_t> kept_bytes_{0};  // taken of keep_bytes_, by the scans
  std::atomic<bool> refused_{false};    // an allocation for numbers kept failed: none more are kept
  std::vector<SurveyPart> parts_;
  Progress* progress_;
  SurveyResult* result_;
  std::string* err_;
  double lo_[3] = {kInf, kInf, kInf};
  double hi_[3] = {-kInf, -kInf, -kInf};
  int64_t numbers_ = 0;
  int64_t bytes_ = 0;
  int64_t last_two_[2] = {-1, -1};
};

}  // namespace

bool SurveyExtent(const PointSource& source, const SurveyOptions& options, WorkerPool& pool, Progress* progress,
                  SurveyResult* result, std::string* err) {
  *result = SurveyResult{};
  SurveyPass pass(source, options, SegmentSlots(pool), progress, result, err);
  if (!RunSegments(source, pool, std::numeric_limits<int64_t>::max(), pass)) return false;
  return pass.Finish();
}

bool SurveyExtent(const TextSource& f, const std::string& name, const SurveyOptions& options, WorkerPool& pool,
                  Progress* progress, SurveyResult* result, std::string* err) {
  return SurveyExtent(TextPoints(f, name, options.format), options, pool, progress, result, err);
}

}  // namespace qrs
