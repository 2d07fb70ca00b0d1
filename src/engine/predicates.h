// The two questions a Delaunay triangulation asks of its points, answered
// exactly: on which side of the line through a and b lies c (Orient), and
// whether d lies inside the circle through a, b and c (InCircle). Points of
// whole millimetres are asked in 128-bit integers; any other doubles by
// floating-point arithmetic that is exact where it has to be: a quick
// evaluation with a bound on its error, and where the bound does not settle
// the sign, the determinant summed exactly as an expansion of doubles (a
// sum of non-overlapping doubles, Shewchuk 1997).
#pragma once

#include <cmath>
#include <cstdint>

namespace qrs {

// The sign (-1, 0 or 1) of the determinant | ax-cx ay-cy ; bx-cx by-cy |:
// 1 when a, b, c turn counterclockwise, 0 on one line.
int OrientExact(double ax, double ay, double bx, double by, double cx, double cy);
// 1 when d lies inside the circle through a, b, c (counterclockwise), 0 on
// it, -1 outside (the signs reversed for a clockwise a, b, c).
int InCircleExact(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);

// OrientExact, inline where the rounded determinant is far enough from 0
// for its sign to be right (Shewchuk's first bound), the rest out of line.
inline int Orient(double ax, double ay, double bx, double by, double cx, double cy) {
  const double detleft = (ax - cx) * (by - cy), detright = (ay - cy) * (bx - cx);
  const double det = detleft - detright;
  const double bound = (3.0 + 16.0 * 0x1p-53) * 0x1p-53 * (std::fabs(detleft) + std::fabs(detright));
  if (det > bound) return 1;
  if (-det > bound) return -1;
  return OrientExact(ax, ay, bx, by, cx, cy);
}

// The same of integer coordinates, whose differences must lie within
// kMaxIntegerSpan, so that every product fits in 128 bits.
inline constexpr int64_t kMaxIntegerSpan = int64_t{1} << 30;

__extension__ typedef __int128 Int128;

inline int OrientInteger(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy) {
  // Differences within 2^30: each product below 2^60, in 64 bits.
  const int64_t det = (ax - cx) * (by - cy) - (ay - cy) * (bx - cx);
  return (det > 0) - (det < 0);
}

inline int InCircleInteger(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy, int64_t dx,
                           int64_t dy) {
  // With differences within 2^30, each lift and each minor is below 2^61
  // (in 64 bits), each product below 2^122 and their sum below 2^124.
  const int64_t adx = ax - dx, ady = ay - dy, bdx = bx - dx, bdy = by - dy, cdx = cx - dx, cdy = cy - dy;
  const int64_t alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy, clift = cdx * cdx + cdy * cdy;
  const int64_t bc = bdx * cdy - cdx * bdy, ca = cdx * ady - adx * cdy, ab = adx * bdy - bdx * ady;
  const Int128 det = static_cast<Int128>(alift) * bc + static_cast<Int128>(blift) * ca + static_cast<Int128>(clift) * ab;
  return (det > 0) - (det < 0);
}

}  // namespace qrs
