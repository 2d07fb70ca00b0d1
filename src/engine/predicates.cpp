/*
 * Finds the signs of two determinants, first in rounded doubles and, where the error bound leaves
 * the sign open, again from the coordinates as expansions. Diff takes the coordinate differences
 * without loss, Mul and Sum combine them, and SignOf reads the result. Exactness needs the
 * operations kept in their written order and products that neither overflow nor underflow.
 */
#include "engine/predicates.h"

#include <cmath>
#include <vector>

namespace qrs {

namespace {

int Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Error-free transformations: a + b = x + y and a * b = x + y exactly, x
// the rounded result (round to nearest, no extended precision: x86-64 SSE).
inline void TwoSum(double a, double b, double* x, double* y) {
  *x = a + b;
  // bv is the part of b that reached x, and av the part of a; y gathers what each lost. With a =
  // 2^53 and b = 1, x is 2^53, bv is 0 and y is 1.
  double bv = *x - a;
  double av = *x - bv;
  *y = (a - av) + (b - bv);
}
inline void TwoDiff(double a, double b, double* x, double* y) {
  *x = a - b;
  double bv = a - *x;
  double av = *x + bv;
  *y = (a - av) + (bv - b);
}
// The fused operation rounds only once, after taking x from the full product, so y is the exact
// error; a separate multiplication would give 0.
inline void TwoProduct(double a, double b, double* x, double* y) {
  *x = a * b;
  *y = std::fma(a, b, -*x);
}

// An expansion: doubles of increasing magnitude, non-overlapping, whose
// exact sum is the value; zeros left out.
using Expansion = std::vector<double>;

// e + f (Shewchuk's Grow-Expansion applied term by term: simple and exact).
Expansion Sum(const Expansion& e, const Expansion& f) {
  Expansion h = e;
  for (double b : f) {
    Expansion g;
    g.reserve(h.size() + 1);
    double q = b;
    for (double hv : h) {
      double x, y;
      TwoSum(q, hv, &x, &y);
      if (y != 0) g.push_back(y);
      q = x;
    }
    // A sum of zero keeps one term, 0.
    if (q != 0 || g.empty()) g.push_back(q);
    h.swap(g);
  }
  return h;
}

Expansion Negate(Expansion e) {
  for (double& v : e) v = -v;
  return e;
}

// e * b (Scale-Expansion).
Expansion Scale(const Expansion& e, double b) {
  Expansion h;
  if (e.empty()) return h;
  double q, hh;
  TwoProduct(e[0], b, &q, &hh);
  if (hh != 0) h.push_back(hh);
  for (size_t i = 1; i < e.size(); ++i) {
    double t1, t0;
    TwoProduct(e[i], b, &t1, &t0);
    double s, r;
    TwoSum(q, t0, &s, &r);
    if (r != 0) h.push_back(r);
    TwoSum(t1, s, &q, &r);
    if (r != 0) h.push_back(r);
  }
  if (q != 0 || h.empty()) h.push_back(q);
  return h;
}

Expansion Mul(const Expansion& e, const Expansion& f) {
  Expansion h;
  for (double b : f) h = Sum(h, Scale(e, b));
  return h;
}

// The last nonzero term is the largest and outweighs all those below it together, so its sign is
// that of the whole sum.
int SignOf(const Expansion& e) {
  for (size_t i = e.size(); i-- > 0;)
    if (e[i] != 0) return Sign(e[i]);
  return 0;
}

Expansion Diff(double a, double b) {
  double x, y;
  TwoDiff(a, b, &x, &y);
  Expansion e;
  if (y != 0) e.push_back(y);
  // Pushed even when 0, so that equal coordinates give one term and not an empty expansion.
  e.push_back(x);
  return e;
}

// Unit roundoff, and the error bounds of the quick evaluations (Shewchuk's
// ccwerrboundA and iccerrboundA).
constexpr double kEps = 0x1p-53;
constexpr double kOrientBound = (3.0 + 16.0 * kEps) * kEps;
constexpr double kInCircleBound = (10.0 + 96.0 * kEps) * kEps;

}  // namespace

int OrientExact(double ax, double ay, double bx, double by, double cx, double cy) {
  double detleft = (ax - cx) * (by - cy);
  double detright = (ay - cy) * (bx - cx);
  double det = detleft - detright;
  double detsum = std::fabs(detleft) + std::fabs(detright);
  if (std::fabs(det) > kOrientBound * detsum) return Sign(det);
  // Exact: the differences as two-term expansions, their products summed.
  Expansion l = Mul(Diff(ax, cx), Diff(by, cy));
  Expansion r = Mul(Diff(ay, cy), Diff(bx, cx));
  return SignOf(Sum(l, Negate(r)));
}

int InCircleExact(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
  double adx = ax - dx, bdx = bx - dx, cdx = cx - dx;
  double ady = ay - dy, bdy = by - dy, cdy = cy - dy;
  double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy, alift = adx * adx + ady * ady;
  double cdxady = cdx * ady, adxcdy = adx * cdy, blift = bdx * bdx + bdy * bdy;
  double adxbdy = adx * bdy, bdxady = bdx * ady, clift = cdx * cdx + cdy * cdy;
  // With a (1, 0), b (0, 1), c (-1, 0) and d at the origin, each lift is 1 and det is 1 + 0 + 1 =
  // 2: inside.
  double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
  double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                     (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                     (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
  if (std::fabs(det) > kInCircleBound * permanent) return Sign(det);
  // Starts again from the coordinates, since adx and the others may already be rounded.
  Expansion ex = Diff(ax, dx), ey = Diff(ay, dy);
  Expansion fx = Diff(bx, dx), fy = Diff(by, dy);
  Expansion gx = Diff(cx, dx), gy = Diff(cy, dy);
  // Swapping p and q flips the sign, so the calls below keep the cyclic order f g, g e, e f.
  auto cross = [](const Expansion& px, const Expansion& py, const Expansion& qx, const Expansion& qy) {
    return Sum(Mul(px, qy), Negate(Mul(py, qx)));
  };
  auto lift = [](const Expansion& px, const Expansion& py) { return Sum(Mul(px, px), Mul(py, py)); };
  Expansion d = Sum(Sum(Mul(lift(ex, ey), cross(fx, fy, gx, gy)), Mul(lift(fx, fy), cross(gx, gy, ex, ey))),
                    Mul(lift(gx, gy), cross(ex, ey, fx, fy)));
  return SignOf(d);
}

}  // namespace qrs
