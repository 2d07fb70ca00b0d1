// The numbers of one segment of a point file, kept between the two passes
// so that the second takes them instead of reading the file again. Survey
// numbers have at most three decimals, so they are kept as 32-bit steps of
// a thousandth from the first number of their column (X, Y or Z by their
// place in the segment modulo 3): four bytes a number, twelve a record. A
// step reaches about 2147 km either side of the column's first number, far
// more than a segment of a survey spans. A number that this form does not
// give back bit for bit (more decimals, an exponent far from zero, -0, a
// step beyond the 32-bit range) turns the segment to plain doubles, eight
// bytes a number.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/always_inline.h"
#include "points/number_scan.h"

namespace qrs {

namespace kept_detail {

// An allocator that leaves new elements of a trivial type as they are, so
// that growing a vector into its capacity touches no memory.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

// The least and greatest of each of twelve lanes over `groups` groups of
// twelve steps from s (lane t: s[12 k + t]), into least and most where
// they are beyond them: SSE2 on x86-64, and a loop of the lanes that gives
// the same anywhere.
void LaneExtremes(const int32_t* s, size_t groups, int32_t least[12], int32_t most[12]);
void LaneExtremesPortable(const int32_t* s, size_t groups, int32_t least[12], int32_t most[12]);

}  // namespace kept_detail

class KeptNumbers {
 public:
  class Appender;

  // Room for `numbers` numbers without growing.
  void Reserve(size_t numbers);
  void Clear();
  // Clears each of n KeptNumbers and gives the memory of their numbers back
  // to the system at once, in one request where it can (DiscardMemoryBlocks),
  // keeping no room: for numbers no longer wanted.
  static void ReleaseAll(KeptNumbers* const* numbers, size_t n);

  void Add(double v) {
    if (compact_ && AddCompact(v)) return;
    AddDouble(v);
  }
  // A number given as its thousandths (ThousandthsOf), not zero.
  void AddThousandths(int64_t m) {
    if (compact_ && AddStep(m)) return;
    AddDouble(Value(m));
  }

  // The value of m thousandths, correctly rounded: the value of the text
  // that gave them.
  static double Value(int64_t thousandths) { return static_cast<double>(thousandths) / kScale; }

  // The thousandths of a number the fast path read, when it has at most
  // three decimals and is not zero (whose sign a count of thousandths would
  // lose): digits * 10^(3 - decimals), exact, whose Value() is the number's.
  static bool ThousandthsOf(const DecimalForm& form, int64_t* m) {
    if (static_cast<unsigned>(form.decimals) > 3 || form.digits == 0) return false;  // -1 too
    static constexpr int64_t kToThousandths[] = {1000, 100, 10, 1};
    int64_t t = static_cast<int64_t>(form.digits) * kToThousandths[form.decimals];
    *m = form.negative ? -t : t;
    return true;
  }

  size_t size() const { return compact_ ? steps_.size() : doubles_.size(); }
  // Bytes the numbers take.
  size_t bytes() const { return compact_ ? steps_.size() * sizeof(int32_t) : doubles_.size() * sizeof(double); }
  // Bytes held for numbers, room included.
  size_t held_bytes() const { return steps_.capacity() * sizeof(int32_t) + doubles_.capacity() * sizeof(double); }
  bool compact() const { return compact_; }

  // The least and greatest number of each column (by place modulo 3), into
  // lo and hi where they are beyond them: what comparing the numbers in
  // order with lo and hi would leave there.
  void Bounds(double lo[3], double hi[3]) const;

  // Calls take(v) for each number in order, with the very value added.
  template <class Take>
  void ForEach(Take&& take) const;
  // The same numbers as records: lead(v) for each of the first `lead`
  // (0 to 2), which end a record begun before, then record(x, y, z) for
  // each three that follow, then tail(v) for the 0 to 2 left over.
  template <class Lead, class Record, class Tail>
  void ForEachRecord(size_t lead, Lead&& lead_take, Record&& record, Tail&& tail) const;
  // ForEachRecord of compact numbers, each given as its thousandths, whose
  // Value() is the number.
  template <class Lead, class Record, class Tail>
  void ForEachThousandthsRecord(size_t lead, Lead&& lead_take, Record&& record, Tail&& tail) const;

 private:
  static constexpr double kScale = 1000.0;
  // Thousandths beyond this are not tried: well inside int64 and exact in
  // a double.
  static constexpr double kLimit = 4.0e15;

  // t rounded to an integer (|t| < kLimit), by the addition that pushes its
  // fraction out of a double's mantissa (the program is built without
  // -ffast-math, which would fold it away): no call, unlike llround. Which way
  // a half goes does not matter, as AddCompact checks the value it gives.
  static int64_t NearestInteger(double t) {
    constexpr double kShift = 0x1.8p52;
    return static_cast<int64_t>((t + kShift) - kShift);
  }

  // The thousandths that give v back bit for bit, if there are any.
  static bool CompactThousandths(double v, int64_t* m) {
    double t = v * kScale;
    if (!(std::fabs(t) < kLimit)) return false;
    *m = NearestInteger(t);
    return std::bit_cast<uint64_t>(Value(*m)) == std::bit_cast<uint64_t>(v);
  }
  bool AddCompact(double v) {
    int64_t m;
    return CompactThousandths(v, &m) && AddStep(m);
  }
  bool AddStep(int64_t m) {
    size_t n = steps_.size();
    if (n < 3) base_[n] = m;
    int64_t step = m - base_[column_];
    if (step < INT32_MIN || step > INT32_MAX) return false;
    steps_.push_back(static_cast<int32_t>(step));
    column_ = column_ == 2 ? 0 : column_ + 1;
    return true;
  }
  void AddDouble(double v);

  bool compact_ = true;
  int column_ = 0;  // of the next number, 0 to 2
  int64_t base_[3] = {0, 0, 0};  // thousandths of the first number of each column
  std::vector<int32_t, kept_detail::UninitializedAllocator<int32_t>> steps_;
  std::vector<double> doubles_;
};

// Adds numbers to a KeptNumbers as its Add and AddThousandths do, for the
// loop of a scan: while a number goes in as a step with room left, the
// appender's own members are all that change, so that they can stay in
// registers (none is of the steps' type, which the stores of the steps
// could otherwise overwrite as far as the compiler knows). Anything else
// (the first number of a column, a step out of range, no room, doubles) is
// done by the KeptNumbers itself. The numbers are the KeptNumbers' again,
// in full, once the appender is gone.
class KeptNumbers::Appender {
 public:
  explicit Appender(KeptNumbers& kept) : kept_(kept) { Start(); }
  ~Appender() { Stop(); }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  QRS_ALWAYS_INLINE void Add(double v) {
    int64_t m;
    if (out_ != nullptr && CompactThousandths(v, &m)) return AddThousandths(m);
    Stop();
    kept_.Add(v);
    Start();
  }
  // A number given as its thousandths (ThousandthsOf), not zero.
  QRS_ALWAYS_INLINE void AddThousandths(int64_t m) {
    const int64_t step = m - base_;
    // One comparison for both ends of the 32-bit range.
    if (out_ != room_ && static_cast<uint64_t>(step - INT32_MIN) <= UINT32_MAX) {
      *out_++ = static_cast<int32_t>(step);
      // The next number's column is the one after: its base comes first.
      const int64_t b = base_;
      base_ = next_base_;
      next_base_ = last_base_;
      last_base_ = b;
      return;
    }
    Stop();
    kept_.AddThousandths(m);
    Start();
  }

 private:
  // Appends steps once each column has its base (the KeptNumbers sets the
  // bases from the first three numbers), while the numbers are compact.
  void Start() {
    out_ = room_ = nullptr;
    const size_t n = kept_.steps_.size();
    if (!kept_.compact_ || n < 3) return;
    base_ = kept_.base_[n % 3];
    next_base_ = kept_.base_[(n + 1) % 3];
    last_base_ = kept_.base_[(n + 2) % 3];
    kept_.steps_.resize(kept_.steps_.capacity());  // touches nothing
    out_ = kept_.steps_.data() + n;
    room_ = kept_.steps_.data() + kept_.steps_.size();
  }
  void Stop() {
    if (room_ == nullptr) return;
    const size_t n = static_cast<size_t>(out_ - kept_.steps_.data());
    kept_.steps_.resize(n);
    kept_.column_ = static_cast<int>(n % 3);
    out_ = room_ = nullptr;
  }

  KeptNumbers& kept_;
  int32_t* out_ = nullptr;   // the next step's place; null when not appending steps
  int32_t* room_ = nullptr;  // the end of the room for steps
  // The bases of the next number's column and of the two after it.
  int64_t base_ = 0, next_base_ = 0, last_base_ = 0;
};

template <class Take>
void KeptNumbers::ForEach(Take&& take) const {
  if (!compact_) {
    for (double v : doubles_) take(v);
    return;
  }
  const size_t n = steps_.size();
  const int32_t* s = steps_.data();
  size_t k = 0;
  for (; k + 3 <= n; k += 3) {
    take(Value(base_[0] + s[k]));
    take(Value(base_[1] + s[k + 1]));
    take(Value(base_[2] + s[k + 2]));
  }
  for (int c = 0; k < n; ++k, ++c) take(Value(base_[c] + s[k]));
}

template <class Lead, class Record, class Tail>
void KeptNumbers::ForEachRecord(size_t lead, Lead&& lead_take, Record&& record, Tail&& tail) const {
  const size_t n = size();
  size_t k = 0;
  if (!compact_) {
    const double* d = doubles_.data();
    for (; k < lead && k < n; ++k) lead_take(d[k]);
    for (; k + 3 <= n; k += 3) record(d[k], d[k + 1], d[k + 2]);
    for (; k < n; ++k) tail(d[k]);
    return;
  }
  ForEachThousandthsRecord(
      lead, [&](int64_t m) { lead_take(Value(m)); },
      [&](int64_t x, int64_t y, int64_t z) QRS_ALWAYS_INLINE { record(Value(x), Value(y), Value(z)); },
      [&](int64_t m) { tail(Value(m)); });
}

template <class Lead, class Record, class Tail>
void KeptNumbers::ForEachThousandthsRecord(size_t lead, Lead&& lead_take, Record&& record, Tail&& tail) const {
  const size_t n = steps_.size();
  const int32_t* s = steps_.data();
  size_t k = 0;
  for (; k < lead && k < n; ++k) lead_take(base_[k] + s[k]);
  // Every record's numbers have the same three columns.
  const int64_t bx = base_[k % 3], by = base_[(k + 1) % 3], bz = base_[(k + 2) % 3];
  for (; k + 3 <= n; k += 3) record(bx + s[k], by + s[k + 1], bz + s[k + 2]);
  for (; k < n; ++k) tail(base_[k % 3] + s[k]);
}

}  // namespace qrs
