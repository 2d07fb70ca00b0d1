// The Delaunay triangulation of distinct points in the plane, by
// incremental insertion (Bowyer-Watson) in the order of a Hilbert curve,
// each point found by a walk from the triangle made last. The hull is
// closed by triangles with a vertex at infinity (kInfinite), so that a
// point outside it is inserted as one inside. Every decision is an exact
// predicate (predicates.h): of whole millimetres in integers when every
// coordinate is one and the points span less than kMaxIntegerSpan of
// them, of the doubles otherwise; lattices, collinear runs and cocircular
// points triangulate as any others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/predicates.h"
#include "points/kept_numbers.h"

namespace qrs {

// Points of the plane, distinct; x and y are their coordinates.
struct PlanePoints {
  std::vector<double> x, y;
};

class Delaunay {
 public:
  static constexpr int32_t kInfinite = -1;  // the vertex at infinity
  static constexpr int32_t kDead = -2;      // v(t, 0) of a triangle slot not in use

  // Triangulates `points`, inserted in the order of HilbertOrder, or in
  // their own with `ordered` (when they are sorted by HilbertLattice's
  // keys already). False, with *err, when there are fewer than three
  // points or all lie on one line. Of whole millimetres, the points are
  // kept as such (8 bytes a point), their doubles given back.
  bool Build(PlanePoints points, std::string* err, bool ordered = false);

  // The coordinates of point i, as Build was given them.
  double X(int32_t i) const { return integer_ ? KeptNumbers::Value(x0_ + xi_[i]) : pts_.x[i]; }
  double Y(int32_t i) const { return integer_ ? KeptNumbers::Value(y0_ + yi_[i]) : pts_.y[i]; }

  // Whether the predicates took whole millimetres.
  bool integer() const { return integer_; }

  // Triangle slots, some not in use (v(t, 0) == kDead); vertex k of
  // triangle t counterclockwise, and the triangle across the edge opposite it.
  int32_t slots() const { return static_cast<int32_t>(v_.size() / 3); }
  int32_t v(int32_t t, int k) const { return v_[3 * static_cast<size_t>(t) + static_cast<size_t>(k)]; }
  int32_t n(int32_t t, int k) const { return n_[3 * static_cast<size_t>(t) + static_cast<size_t>(k)]; }
  bool Live(int32_t t) const { return v(t, 0) != kDead; }
  bool Ghost(int32_t t) const { return v(t, 0) == kInfinite || v(t, 1) == kInfinite || v(t, 2) == kInfinite; }
  // Triangles in use with no vertex at infinity.
  int64_t Triangles() const;

  // The triangle holding (px, py) (on its edges too), found by a walk from
  // triangle `start` (any in use); -1 outside the hull. Exact in the
  // doubles of the points.
  int32_t Locate(double px, double py, int32_t start) const;
  // A triangle to start walks from.
  int32_t AnyTriangle() const { return last_; }

  // The exact predicates of the triangulation on its points' indices.
  int Orient(int32_t a, int32_t b, int32_t c) const {
    if (integer_) return OrientInteger(xi_[a], yi_[a], xi_[b], yi_[b], xi_[c], yi_[c]);
    const PlanePoints& p = pts_;
    return OrientExact(p.x[a], p.y[a], p.x[b], p.y[b], p.x[c], p.y[c]);
  }
  int InCircle(int32_t a, int32_t b, int32_t c, int32_t d) const {
    if (integer_) return InCircleInteger(xi_[a], yi_[a], xi_[b], yi_[b], xi_[c], yi_[c], xi_[d], yi_[d]);
    const PlanePoints& p = pts_;
    return InCircleExact(p.x[a], p.y[a], p.x[b], p.y[b], p.x[c], p.y[c], p.x[d], p.y[d]);
  }

 private:
  void Insert(int32_t p);
  int32_t WalkTo(int32_t p, int32_t t);
  // Whether p lies in the circle of triangle t, or for a triangle with a
  // vertex at infinity, beyond its edge of the hull (or on the edge itself).
  bool Conflict(int32_t t, int32_t p) const {
    for (int k = 0; k < 3; ++k)
      if (v(t, k) == kInfinite) {
        const int32_t u = v(t, (k + 1) % 3), w = v(t, (k + 2) % 3);
        const int o = Orient(u, w, p);
        return o > 0 || (o == 0 && Between(u, w, p));
      }
    return InCircle(v(t, 0), v(t, 1), v(t, 2), p) > 0;
  }
  bool Between(int32_t u, int32_t w, int32_t p) const;
  int32_t NewSlot();

  PlanePoints pts_;  // emptied when integer_
  int64_t x0_ = 0, y0_ = 0;  // the millimetres xi_ and yi_ count from
  bool integer_ = false;
  std::vector<int32_t> xi_, yi_;  // whole millimetres from the least, when integer_
  std::vector<int32_t> v_, n_;
  std::vector<int32_t> free_;
  std::vector<int32_t> around_;  // by vertex + 1: the new triangle whose first vertex it is
  std::vector<int32_t> stack_, cavity_;
  struct Edge {
    int32_t a, b, outside, j;
  };
  std::vector<Edge> boundary_;
  int32_t last_ = 0;
  uint32_t rng_ = 2463534242u;
};

// The order of a Hilbert curve through the points (a permutation of their
// indices), on a 2^16 by 2^16 lattice over their bounding box.
std::vector<int32_t> HilbertOrder(const PlanePoints& points);

// The lattice of HilbertOrder over a box, for `points` points (2^bits
// cells a side, at most 2^16): the key of a point in it.
struct HilbertLattice {
  double x0 = 0, y0 = 0, k = 0;  // the south-west corner, cells a metre
  int bits = 1;
  double most = 1;  // the last cell's index
  HilbertLattice(double xmin, double xmax, double ymin, double ymax, size_t points);
  uint64_t Key(double x, double y) const;
};

}  // namespace qrs
