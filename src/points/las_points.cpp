/*
 * Turns segments of a LAS file's point records into filtered coordinates. Load works out which
 * whole records segment k covers and points the segment at the file's mapping or at a buffer of
 * its own. Survey and Read both run Decode over those bytes, so they keep the same records and
 * give their numbers in the same order, x, y, z. Survey also finds the bounds and adds to the
 * atomic counters that counts() returns; Read leaves those counters alone. A segment must have
 * loaded without error before it is decoded.
 */
#include "points/las_points.h"

#include <algorithm>
#include <cstring>

#include "base/always_inline.h"
#include "base/checksum.h"
#include "base/text_format.h"

namespace qrs {

namespace {

// Builds the value from single bytes, lowest first, so neither the host's byte order nor the
// alignment of p matters. Each byte is widened to unsigned before its shift, as a shift by 24
// could otherwise reach the sign bit of an int. Four bytes of 0xFF give -1.
inline int32_t Int32At(const unsigned char* p) {
  uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(u);
}

// How many numbers Read hands on at a time.
constexpr size_t kPieceNumbers = 4095;

}  // namespace

// The division rounds down, so a segment holds whole records only, and the maximum keeps it at one
// record when a record is longer than kSegmentBytes. h.record_length must not be zero.
LasPoints::LasPoints(const TextSource& f, const std::string& name, const LasHeader& h, const LasFilter& filter)
    : f_(f),
      name_(name),
      h_(h),
      filter_(filter),
      axes_{LasAxis(h.scale[0], h.offset[0]), LasAxis(h.scale[1], h.offset[1]), LasAxis(h.scale[2], h.offset[2])},
      per_segment_(std::max<int64_t>(1, kSegmentBytes / h.record_length)) {
  thousandths_ = true;
  // Once one axis fails, the later ones are not asked and their ta_ and tb_ stay zero, so these
  // may be used only while thousandths_ is true.
  for (int a = 0; a < 3; ++a) thousandths_ = thousandths_ && axes_[a].Thousandths(&ta_[a], &tb_[a]);
}

void LasPoints::Load(int64_t k, Segment* s) const {
  s->loaded = true;
  s->lines = false;
  s->index = k;
  s->status = Segment::Status::kOk;
  s->why.clear();
  // Clamped so that a k past the end gives an empty last segment. With 1000 records a segment and
  // 2500 in the file, k = 2 starts at 2000 and holds 500, and k = 3 starts at 2500 and holds none.
  const int64_t first = std::min(k * per_segment_, h_.count);
  const int64_t n = std::min(per_segment_, h_.count - first);
  const size_t bytes = static_cast<size_t>(n * h_.record_length);
  s->base = h_.point_offset + first * h_.record_length;
  s->begin = 0;
  s->end = bytes;
  s->last = first + n >= h_.count;
  int64_t mapped_size = 0;
  const char* map = f_.Mapped(&mapped_size);
  // The mapping serves only when it covers the whole segment; otherwise ReadAt is left to report
  // what is lacking.
  if (map != nullptr && s->base + static_cast<int64_t>(bytes) <= mapped_size) {
    s->mapped = true;
    s->data = map + s->base;
    return;
  }
  s->mapped = false;
  // A buffer from an earlier load is reused when large enough. At least one byte is allocated, so
  // data is not null even for an empty segment.
  if (s->capacity < bytes || s->bytes == nullptr) {
    s->bytes.reset(new char[std::max<size_t>(bytes, 1)]);
    s->capacity = std::max<size_t>(bytes, 1);
  }
  s->data = s->bytes.get();
  size_t got = 0;
  // A short read is an error even when ReadAt returns true, since Decode would take the unread
  // bytes for records.
  if (bytes > 0 && (!f_.ReadAt(s->base, s->bytes.get(), bytes, &got, &s->why) || got < bytes)) {
    if (s->why.empty()) s->why = "the file ends before its point records do";
    s->status = Segment::Status::kReadError;
  }
}

template <class Take>
void LasPoints::Decode(const Segment& s, Take&& take, int64_t* dropped) const {
  const auto* p = reinterpret_cast<const unsigned char*>(s.first());
  const size_t len = static_cast<size_t>(h_.record_length);
  const size_t n = (s.end - s.begin) / len;
  // From format 6 on, the return number and the number of returns take four bits each and the
  // class has its own byte; before that they take three bits each, and the class shares its byte
  // with the flags. Return 1 of 2 is 0x21 in the first layout and 0x11 in the second.
  const bool extended = h_.format >= 6;
  const bool all_classes = filter_.classes.all();
  const bool any_z = filter_.z_min == -std::numeric_limits<double>::infinity() &&
                     filter_.z_max == std::numeric_limits<double>::infinity();
  // Counted in locals, which no store of the caller's may alias.
  int64_t by_withheld = 0, by_class = 0, by_return = 0, by_z = 0;
  for (size_t i = 0; i < n; ++i, p += len) {
    int returns_byte = p[14];
    int ret, of, cls;
    bool withheld;
    if (extended) {
      ret = returns_byte & 0x0F;
      of = returns_byte >> 4;
      withheld = (p[15] & 0x04) != 0;
      cls = p[16];
    } else {
      ret = returns_byte & 0x07;
      of = (returns_byte >> 3) & 0x07;
      withheld = (p[15] & 0x80) != 0;
      cls = p[15] & 0x1F;
    }
    if (withheld && !filter_.keep_withheld) {
      ++by_withheld;
      continue;
    }
    if (!all_classes && !filter_.classes.test(static_cast<size_t>(cls))) {
      ++by_class;
      continue;
    }
    bool return_ok = true;
    switch (filter_.returns) {
      case LasFilter::Returns::kAll: break;
      case LasFilter::Returns::kFirst: return_ok = ret == 1; break;
      case LasFilter::Returns::kLast: return_ok = ret == of; break;
      case LasFilter::Returns::kSingle: return_ok = of == 1; break;
    }
    if (!return_ok) {
      ++by_return;
      continue;
    }
    if (!any_z) {
      const double z = axes_[2].Coordinate(Int32At(p + 8));
      // Both bounds are inclusive, and the negated test also drops a z that is NaN.
      if (!(z >= filter_.z_min && z <= filter_.z_max)) {
        ++by_z;
        continue;
      }
    }
    take(p);
  }
  dropped[0] += by_withheld;
  dropped[1] += by_class;
  dropped[2] += by_return;
  dropped[3] += by_z;
}

void LasPoints::Survey(const Segment& s, KeptNumbers* keep, SegmentSurvey* out) const {
  *out = SegmentSurvey{};
  int64_t dropped[4] = {0, 0, 0, 0};
  int64_t records = 0;
  if (keep != nullptr) {
    keep->Clear();
    keep->Reserve(static_cast<size_t>((s.end - s.begin) / static_cast<size_t>(h_.record_length)) * 3);
  }
  if (thousandths_) {
    // Counts of thousandths, compared as integers: the least of them gives
    // the least value, as the division by 1000 keeps their order.
    // Each a scalar of its own, which the loop keeps in a register.
    int64_t lx = INT64_MAX, ly = INT64_MAX, lz = INT64_MAX, hx = INT64_MIN, hy = INT64_MIN, hz = INT64_MIN;
    const int64_t ax = ta_[0], ay = ta_[1], az = ta_[2], bx = tb_[0], by = tb_[1], bz = tb_[2];
    auto each = [&](const unsigned char* p, auto&& add) QRS_ALWAYS_INLINE {
      // Computed in 64 bits, as the product can exceed 32. With a = 10 and b = 500000, a stored
      // 123 becomes 501230 thousandths, which is 501.23.
      const int64_t x = Int32At(p) * ax + bx, y = Int32At(p + 4) * ay + by, z = Int32At(p + 8) * az + bz;
      lx = std::min(lx, x);
      hx = std::max(hx, x);
      ly = std::min(ly, y);
      hy = std::max(hy, y);
      lz = std::min(lz, z);
      hz = std::max(hz, z);
      add(x);
      add(y);
      add(z);
      ++records;
    };
    if (keep != nullptr) {
      KeptNumbers::Appender kept(*keep);
      auto add = [&](int64_t m) QRS_ALWAYS_INLINE {
        if (m != 0)
          kept.AddThousandths(m);
        else
          kept.Add(0.0);
      };
      Decode(s, [&](const unsigned char* p) QRS_ALWAYS_INLINE { each(p, add); }, dropped);
    } else {
      Decode(s, [&](const unsigned char* p) QRS_ALWAYS_INLINE { each(p, [](int64_t) {}); }, dropped);
    }
    const int64_t lo[3] = {lx, ly, lz}, hi[3] = {hx, hy, hz};
    // When no record was kept, lo is still above hi, and out keeps the bounds SegmentSurvey{} gave
    // it.
    for (int a = 0; a < 3; ++a)
      if (lo[a] <= hi[a]) {
        out->lo[a] = KeptNumbers::Value(lo[a]);
        out->hi[a] = KeptNumbers::Value(hi[a]);
      }
  } else {
    double* lo = out->lo;
    double* hi = out->hi;
    auto each = [&](const unsigned char* p, auto&& add) QRS_ALWAYS_INLINE {
      for (int a = 0; a < 3; ++a) {
        const double v = axes_[a].Coordinate(Int32At(p + 4 * a));
        if (v < lo[a]) lo[a] = v;
        if (v > hi[a]) hi[a] = v;
        add(v);
      }
      ++records;
    };
    if (keep != nullptr) {
      KeptNumbers::Appender kept(*keep);
      Decode(s, [&](const unsigned char* p) { each(p, [&](double v) { kept.Add(v); }); }, dropped);
    } else {
      Decode(s, [&](const unsigned char* p) { each(p, [](double) {}); }, dropped);
    }
  }
  // Covers every byte of the segment, dropped records included, so it does not depend on the
  // filter.
  if (keep == nullptr) out->checksum = Checksum(s);
  out->count = 3 * records;
  // Positions of the last two numbers: the last record of the segment.
  const int64_t end = s.base + static_cast<int64_t>(s.end - s.begin);
  // With base 375 and 100 records of 20 bytes, end is 2375 and both positions are 2355.
  if (records > 0) out->last_two[0] = out->last_two[1] = end - h_.record_length;
  // Relaxed order is enough for plain sums that guard no other data. Surveying a segment twice
  // would count its records twice.
  kept_.fetch_add(records, std::memory_order_relaxed);
  withheld_.fetch_add(dropped[0], std::memory_order_relaxed);
  by_class_.fetch_add(dropped[1], std::memory_order_relaxed);
  by_return_.fetch_add(dropped[2], std::memory_order_relaxed);
  by_z_.fetch_add(dropped[3], std::memory_order_relaxed);
}

uint64_t LasPoints::Checksum(const Segment& s) const { return qrs::Checksum(s.first(), s.end - s.begin); }

void LasPoints::Read(const Segment& s, NumberPieces& pieces, SegmentRead* out) const {
  *out = SegmentRead{};
  double piece[kPieceNumbers];
  size_t n = 0;
  int64_t dropped[4] = {0, 0, 0, 0};
  int64_t records = 0;
  Decode(
      s,
      [&](const unsigned char* p) QRS_ALWAYS_INLINE {
        for (int a = 0; a < 3; ++a) piece[n + a] = axes_[a].Coordinate(Int32At(p + 4 * a));
        n += 3;
        ++records;
        // 4095 is 3 * 1365, so n meets it exactly at the end of a record and the writes above stay
        // within piece.
        if (n == kPieceNumbers) {
          pieces.Take(piece, n);
          n = 0;
        }
      },
      dropped);
  if (n > 0) pieces.Take(piece, n);
  out->count = 3 * records;
  out->checksum = Checksum(s);
}

std::string LasPoints::MessageAt(int64_t position, const std::string& what, bool) const {
  return name_ + ": byte " + FormatD(position) + ": " + what;
}

std::string LasPoints::LoadError(const Segment& s) const {
  return name_ + ": byte " + FormatD(s.base) + ": cannot read the point records: " + s.why;
}

// Each counter is loaded by itself, so the five agree with one another only when no Survey is
// running.
LasCounts LasPoints::counts() const {
  LasCounts c;
  c.kept = kept_.load();
  c.withheld = withheld_.load();
  c.by_class = by_class_.load();
  c.by_return = by_return_.load();
  c.by_z = by_z_.load();
  return c;
}

}  // namespace qrs
