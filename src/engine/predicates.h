// The two questions a Delaunay triangulation asks of its points, answered
// exactly: on which side of the line through a and b lies c (Orient), and
// whether d lies inside the circle through a, b and c (InCircle). Points of
// whole millimetres are asked in 128-bit integers; any other doubles by
// floating-point arithmetic that is exact where it has to be: a quick
// evaluation with a bound on its error, and where the bound does not settle
// the sign, the determinant summed exactly as an expansion of doubles (a
// sum of non-overlapping doubles, Shewchuk 1997).
#pragma once

#include <cstdint>

namespace qrs {

// The sign (-1, 0 or 1) of the determinant | ax-cx ay-cy ; bx-cx by-cy |:
// 1 when a, b, c turn counterclockwise, 0 on one line.
int OrientExact(double ax, double ay, double bx, double by, double cx, double cy);
// 1 when d lies inside the circle through a, b, c (counterclockwise), 0 on
// it, -1 outside (the signs reversed for a clockwise a, b, c).
int InCircleExact(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy);

// The same of integer coordinates, whose differences must lie within
// kMaxIntegerSpan, so that every product fits in 128 bits.
inline constexpr int64_t kMaxIntegerSpan = int64_t{1} << 30;
int OrientInteger(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy);
int InCircleInteger(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy, int64_t dx, int64_t dy);

}  // namespace qrs
