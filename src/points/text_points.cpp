#include "points/text_points.h"

#include <algorithm>
#include <utility>

#include "base/always_inline.h"
#include "base/checksum.h"
#include "points/scan_dispatch.h"
#include "points/segment_errors.h"

namespace qrs {

namespace {

// One callable of the call operators of several.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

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

// How many numbers Read hands on at a time: a few pages of doubles, which
// stay in the core's cache between the scan that writes them and the work
// that reads them.
constexpr size_t kPieceNumbers = 4096;

}  // namespace

void TextPoints::Survey(const Segment& s, KeptNumbers* keep, SegmentSurvey* out) const {
  *out = SegmentSurvey{};
  int64_t count = 0;
  const char* recent[2] = {nullptr, nullptr};  // recent[k & 1]: the start of number k
  auto counted = [&](const char* at) { recent[count++ & 1] = at; };
  RangeScan scan{nullptr, ScanCode::kOk};
  if (keep != nullptr) {
    KeptNumbers& numbers = *keep;
    numbers.Clear();
    // Room for a number in every six bytes, as survey text has about one
    // in nine; a denser segment grows the vector.
    numbers.Reserve(static_cast<size_t>(s.end - s.begin) / 6 + 16);
    {
      const char* last = nullptr;
      const char* before_last = nullptr;
      {
        KeepingSink take(numbers);
        scan = ScanRecordsFastest(s, format_, nullptr, &out->lines, take);
        last = take.last;
        before_last = take.before_last;
      }
      count = static_cast<int64_t>(numbers.size());
      recent[(count - 1) & 1] = last;
      recent[count & 1] = before_last;
    }
    // The least and greatest of each column, from the kept numbers.
    numbers.Bounds(out->lo, out->hi);
  } else {
    // A segment kept is not read again and needs no checksum; one that is
    // not, does.
    ChecksumStream checksum;
    int cls = 0;
    // The least and greatest thousandths of the numbers with three
    // decimals or fewer, by class, taken without dividing: rounding keeps
    // order, so the least of them gives the least value.
    int64_t lo_m[3] = {INT64_MAX, INT64_MAX, INT64_MAX};
    int64_t hi_m[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    double* lo = out->lo;
    double* hi = out->hi;
    auto take_value = [&](double v, const char* at) {
      if (v < lo[cls]) lo[cls] = v;
      if (v > hi[cls]) hi[cls] = v;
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
    scan = ScanRecordsFastest(s, format_, &checksum, &out->lines, take);
    for (int c = 0; c < 3; ++c) {
      if (lo_m[c] > hi_m[c]) continue;
      // Equal values of the two kinds are the same double: zeros, whose
      // sign tells them apart, are all among the values.
      lo[c] = std::min(lo[c], KeptNumbers::Value(lo_m[c]));
      hi[c] = std::max(hi[c], KeptNumbers::Value(hi_m[c]));
    }
    out->checksum = checksum.Value();
  }
  out->count = count;
  if (count >= 1) out->last_two[1] = s.OffsetOf(recent[(count - 1) & 1]);
  if (count >= 2) out->last_two[0] = s.OffsetOf(recent[count & 1]);
  out->code = scan.code;
  out->stop = s.OffsetOf(scan.stop);
}

uint64_t TextPoints::Checksum(const Segment& s) const { return qrs::Checksum(s.first(), s.end - s.begin); }

void TextPoints::Read(const Segment& s, NumberPieces& pieces, SegmentRead* out) const {
  double piece[kPieceNumbers];
  size_t n = 0;
  auto take = [&](double v) QRS_ALWAYS_INLINE {
    piece[n++] = v;
    if (n == kPieceNumbers) {
      pieces.Take(piece, n);
      n = 0;
    }
  };
  ReadEach(s, take, out);
  if (n > 0) pieces.Take(piece, n);
}

std::string TextPoints::MessageAt(int64_t position, const std::string& what, bool rest) const {
  return ErrorAt(f_, name_, position, what, rest);
}

std::string TextPoints::LoadError(const Segment& s) const { return qrs::LoadError(f_, name_, s); }

bool RunSegments(const TextSource& f, bool lines, WorkerPool& pool, int64_t max_segments, SegmentPass& pass) {
  RecordFormat format;
  format.delimited = lines;
  const std::string name;
  return RunSegments(TextPoints(f, name, format), pool, max_segments, pass);
}

}  // namespace qrs
