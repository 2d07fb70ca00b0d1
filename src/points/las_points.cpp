#include "points/las_points.h"

#include <algorithm>
#include <cstring>

#include "base/always_inline.h"
#include "base/checksum.h"
#include "base/text_format.h"

namespace qrs {

namespace {

inline int32_t Int32At(const unsigned char* p) {
  uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(u);
}

// How many numbers Read hands on at a time.
constexpr size_t kPieceNumbers = 4095;

}  // namespace

LasPoints::LasPoints(const TextSource& f, const std::string& name, const LasHeader& h, const LasFilter& filter)
    : f_(f),
      name_(name),
      h_(h),
      filter_(filter),
      axes_{LasAxis(h.scale[0], h.offset[0]), LasAxis(h.scale[1], h.offset[1]), LasAxis(h.scale[2], h.offset[2])},
      per_segment_(std::max<int64_t>(1, kSegmentBytes / h.record_length)) {}

void LasPoints::Load(int64_t k, Segment* s) const {
  s->loaded = true;
  s->lines = false;
  s->index = k;
  s->status = Segment::Status::kOk;
  s->why.clear();
  const int64_t first = std::min(k * per_segment_, h_.count);
  const int64_t n = std::min(per_segment_, h_.count - first);
  const size_t bytes = static_cast<size_t>(n * h_.record_length);
  s->base = h_.point_offset + first * h_.record_length;
  s->begin = 0;
  s->end = bytes;
  s->last = first + n >= h_.count;
  int64_t mapped_size = 0;
  const char* map = f_.Mapped(&mapped_size);
  if (map != nullptr && s->base + static_cast<int64_t>(bytes) <= mapped_size) {
    s->mapped = true;
    s->data = map + s->base;
    return;
  }
  s->mapped = false;
  if (s->capacity < bytes || s->bytes == nullptr) {
    s->bytes.reset(new char[std::max<size_t>(bytes, 1)]);
    s->capacity = std::max<size_t>(bytes, 1);
  }
  s->data = s->bytes.get();
  size_t got = 0;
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
  const bool extended = h_.format >= 6;
  const bool all_classes = filter_.classes.all();
  const bool any_z = filter_.z_min == -std::numeric_limits<double>::infinity() &&
                     filter_.z_max == std::numeric_limits<double>::infinity();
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
      ++dropped[0];
      continue;
    }
    if (!all_classes && !filter_.classes.test(static_cast<size_t>(cls))) {
      ++dropped[1];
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
      ++dropped[2];
      continue;
    }
    const double z = axes_[2].Coordinate(Int32At(p + 8));
    if (!any_z && !(z >= filter_.z_min && z <= filter_.z_max)) {
      ++dropped[3];
      continue;
    }
    take(axes_[0].Coordinate(Int32At(p)), axes_[1].Coordinate(Int32At(p + 4)), z);
  }
}

void LasPoints::Survey(const Segment& s, KeptNumbers* keep, SegmentSurvey* out) const {
  *out = SegmentSurvey{};
  int64_t dropped[4] = {0, 0, 0, 0};
  int64_t records = 0;
  double* lo = out->lo;
  double* hi = out->hi;
  auto bounds = [&](double x, double y, double z) QRS_ALWAYS_INLINE {
    if (x < lo[0]) lo[0] = x;
    if (x > hi[0]) hi[0] = x;
    if (y < lo[1]) lo[1] = y;
    if (y > hi[1]) hi[1] = y;
    if (z < lo[2]) lo[2] = z;
    if (z > hi[2]) hi[2] = z;
    ++records;
  };
  if (keep != nullptr) {
    keep->Clear();
    keep->Reserve(static_cast<size_t>((s.end - s.begin) / static_cast<size_t>(h_.record_length)) * 3);
    KeptNumbers::Appender add(*keep);
    Decode(
        s,
        [&](double x, double y, double z) QRS_ALWAYS_INLINE {
          add.Add(x);
          add.Add(y);
          add.Add(z);
          bounds(x, y, z);
        },
        dropped);
  } else {
    Decode(s, bounds, dropped);
    out->checksum = Checksum(s);
  }
  out->count = 3 * records;
  // Positions of the last two numbers: the end of the segment's records.
  const int64_t end = s.base + static_cast<int64_t>(s.end - s.begin);
  if (records > 0) out->last_two[0] = out->last_two[1] = end - h_.record_length;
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
      [&](double x, double y, double z) QRS_ALWAYS_INLINE {
        piece[n] = x;
        piece[n + 1] = y;
        piece[n + 2] = z;
        n += 3;
        ++records;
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
