#include "engine/first_pass.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <utility>

#include "base/always_inline.h"
#include "base/text_format.h"

namespace qrs {

namespace {

// One callable of the call operators of several.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The sink of a segment whose numbers are kept: each number into them,
// with the starts of the last two numbers, all in members of its own that
// the scan can hold in registers. The numbers kept are the count.
struct KeepingSink {
  explicit KeepingSink(KeptNumbers& kept) : numbers(kept) {}

  QRS_ALWAYS_INLINE void operator()(double v, const char* at) {
    numbers.Add(v);
    Counted(at);
  }
  QRS_ALWAYS_INLINE void operator()(const DecimalForm& form, double v, const char* at) {
    int64_t m;
    if (KeptNumbers::ThousandthsOf(form, &m))
      numbers.AddThousandths(m);
    else
      numbers.Add(form.decimals >= 0 ? form.Value() : v);
    Counted(at);
  }
  QRS_ALWAYS_INLINE void Counted(const char* at) {
    before_last = last;
    last = at;
  }

  KeptNumbers::Appender numbers;
  const char* last = nullptr;         // the start of the last number
  const char* before_last = nullptr;  // and of the one before it
};

// What one segment found. Minima and maxima are kept by the place of a
// number within the segment modulo 3; which of X, Y, Z that is follows from
// the count of numbers before the segment.
struct SurveyPart {
  int64_t count = 0;
  double lo[3] = {kInf, kInf, kInf};
  double hi[3] = {-kInf, -kInf, -kInf};
  int64_t last_two[2] = {-1, -1};  // file offsets of its last two numbers
  RangeScan scan{nullptr, ScanCode::kOk};
  int64_t stop_offset = 0;
  FileSegment cut;
  LineCounts lines;
  KeptNumbers numbers;  // when kept for the second pass
  bool kept = false;
};

class SurveyPass : public SegmentPass {
 public:
  SurveyPass(const TextSource& f, const std::string& name, const SurveyOptions& options, size_t slots,
             Progress* progress, SurveyResult* result, std::string* err)
      : f_(f),
        name_(name),
        format_(options.format),
        keep_bytes_(options.keep_bytes),
        parts_(slots),
        progress_(progress),
        result_(result),
        err_(err) {}

  void Scan(size_t slot, const Segment& s) override {
    SurveyPart& r = parts_[slot];
    KeptNumbers numbers = std::move(r.numbers);
    r = SurveyPart{};
    bool keep = keep_bytes_ > 0 && kept_bytes_.load(std::memory_order_relaxed) < keep_bytes_;
    numbers.Clear();
    // Room for a number in every six bytes, as survey text has about one
    // in nine; a denser segment grows the vector.
    if (keep) numbers.Reserve(static_cast<size_t>(s.end - s.begin) / 6 + 16);
    int64_t count = 0;
    const char* recent[2] = {nullptr, nullptr};  // recent[k & 1]: the start of number k
    auto counted = [&](const char* at) { recent[count++ & 1] = at; };
    // A segment kept is not read again and needs no checksum, unless the
    // budget runs out before it is counted.
    ChecksumStream checksum;
    if (keep) {
      {
        const char* last = nullptr;
        const char* before_last = nullptr;
        {
          KeepingSink take(numbers);
          r.scan = ScanRecordsFastest(s, format_, nullptr, &r.lines, take);
          last = take.last;
          before_last = take.before_last;
        }
        count = static_cast<int64_t>(numbers.size());
        recent[(count - 1) & 1] = last;
        recent[count & 1] = before_last;
      }
      // The least and greatest of each column, from the kept numbers.
      numbers.Bounds(r.lo, r.hi);
    } else {
      int cls = 0;
      // The least and greatest thousandths of the numbers with three
      // decimals or fewer, by class, taken without dividing: rounding keeps
      // order, so the least of them gives the least value.
      int64_t lo_m[3] = {INT64_MAX, INT64_MAX, INT64_MAX};
      int64_t hi_m[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
      auto take_value = [&](double v, const char* at) {
        if (v < r.lo[cls]) r.lo[cls] = v;
        if (v > r.hi[cls]) r.hi[cls] = v;
        cls = cls == 2 ? 0 : cls + 1;
        counted(at);
      };
      auto take_form = [&](const DecimalForm& form, double v, const char* at) {
        int64_t m;
        if (!KeptNumbers::ThousandthsOf(form, &m)) return take_value(form.decimals >= 0 ? form.Value() : v, at);
        lo_m[cls] = std::min(lo_m[cls], m);
        hi_m[cls] = std::max(hi_m[cls], m);
        cls = cls == 2 ? 0 : cls + 1;
        counted(at);
      };
      Overloaded take{take_value, take_form};
      r.scan = ScanRecordsFastest(s, format_, &checksum, &r.lines, take);
      for (int c = 0; c < 3; ++c) {
        if (lo_m[c] > hi_m[c]) continue;
        // Equal values of the two kinds are the same double: zeros, whose
        // sign tells them apart, are all among the values.
        r.lo[c] = std::min(r.lo[c], KeptNumbers::Value(lo_m[c]));
        r.hi[c] = std::max(r.hi[c], KeptNumbers::Value(hi_m[c]));
      }
    }
    r.count = count;
    if (count >= 1) r.last_two[1] = s.OffsetOf(recent[(count - 1) & 1]);
    if (count >= 2) r.last_two[0] = s.OffsetOf(recent[count & 1]);
    r.stop_offset = s.OffsetOf(r.scan.stop);
    // Kept while the budget lasts; the bytes are counted as they are taken.
    int64_t bytes = static_cast<int64_t>(numbers.bytes());
    r.kept = keep && r.scan.code == ScanCode::kOk &&
             kept_bytes_.fetch_add(bytes, std::memory_order_relaxed) + bytes <= keep_bytes_;
    r.numbers = std::move(numbers);
    uint64_t sum = 0;
    if (!r.kept) sum = keep ? Checksum(s.first(), s.end - s.begin) : checksum.Value();
    r.cut = s.Describe(r.count, sum);
  }

  Next Merge(size_t slot, const Segment& s) override {
    if (s.status != Segment::Status::kOk) {
      *err_ = LoadError(f_, name_, s);
      return Next::kFail;
    }
    SurveyPart& r = parts_[slot];
    int phase = static_cast<int>(numbers_ % 3);
    for (int cls = 0; cls < 3; ++cls) {
      int role = (phase + cls) % 3;
      if (r.lo[cls] < lo_[role]) lo_[role] = r.lo[cls];
      if (r.hi[cls] > hi_[role]) hi_[role] = r.hi[cls];
      if (role == 1 && r.lo[cls] <= r.hi[cls]) {
        r.cut.y_lo = r.lo[cls];
        r.cut.y_hi = r.hi[cls];
      }
    }
    if (r.count >= 2) last_two_[0] = r.last_two[0];
    if (r.count == 1) last_two_[0] = last_two_[1];
    if (r.count >= 1) last_two_[1] = r.last_two[1];
    numbers_ += r.count;
    bytes_ = s.OffsetOf(s.stop());
    result_->segments.push_back(r.cut);
    result_->kept.push_back(r.kept);
    result_->numbers.emplace_back();
    if (r.kept) std::swap(result_->numbers.back(), parts_[slot].numbers);
    result_->lines.kept += r.lines.kept;
    result_->lines.dropped += r.lines.dropped;
    result_->lines.header = result_->lines.header || r.lines.header;
    if (r.scan.code != ScanCode::kOk) {
      Report();
      *err_ = ErrorAt(f_, name_, r.stop_offset, ScanProblem(r.scan.code), false);
      return Next::kFail;
    }
    return Next::kGoOn;
  }

  void Progressed() override { Report(); }

  // After the last segment: the records, or why there are none.
  bool Finish() {
    if (numbers_ % 3 != 0) {
      int64_t at = numbers_ % 3 == 1 ? last_two_[1] : last_two_[0];
      *err_ = ErrorAt(f_, name_, at, "incomplete record, " + FormatD(numbers_ % 3) + " of 3 numbers", true);
      return false;
    }
    if (numbers_ == 0) {
      *err_ = name_ + ": no record in the file";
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

  const TextSource& f_;
  const std::string& name_;
  const RecordFormat& format_;
  const int64_t keep_bytes_;
  std::atomic<int64_t> kept_bytes_{0};  // taken of keep_bytes_, by the scans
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

bool SurveyExtent(const TextSource& f, const std::string& name, const SurveyOptions& options, WorkerPool& pool,
                  Progress* progress, SurveyResult* result, std::string* err) {
  *result = SurveyResult{};
  SurveyPass pass(f, name, options, SegmentSlots(pool), progress, result, err);
  if (!RunSegments(f, options.format.delimited, pool, std::numeric_limits<int64_t>::max(), pass)) return false;
  return pass.Finish();
}

}  // namespace qrs
