/*
 * Builds Delaunay triangulations of random and degenerate point sets and checks each by brute
 * force, with exact orientations as the yardstick. Each set is stripped of repeated positions,
 * built once to see which arithmetic the triangulation chose, then built again in the checker,
 * which tests neighbour links, winding, empty circles, the triangle count and point location. The
 * count rests on an independently computed hull, so a missing or extra triangle shows even when
 * each one present is sound. Inputs that span no triangle must be refused with a fitting message.
 */
#include "engine/delaunay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "engine/predicates.h"
#include "engine/tin_surface.h"

namespace qrs {
namespace {

// The points on the boundary of the convex hull (its corners and the
// points on its edges), by a monotone chain of exact orientations.
int64_t HullPoints(const PlanePoints& p) {
  std::vector<std::pair<double, double>> s;
  for (size_t i = 0; i < p.x.size(); ++i) s.push_back({p.x[i], p.y[i]});
  std::sort(s.begin(), s.end());
  auto turn = [](std::pair<double, double> a, std::pair<double, double> b, std::pair<double, double> c) {
    return OrientExact(a.first, a.second, b.first, b.second, c.first, c.second);
  };
  std::vector<std::pair<double, double>> h;
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass runs over the reversed points and must not pop what the first pass built, so
    // only points from base on may go.
    const size_t base = h.size();
    for (const auto& q : s) {
      while (h.size() >= base + 2 && turn(h[h.size() - 2], h.back(), q) <= 0) h.pop_back();
      h.push_back(q);
    }
    // The last point of a pass is the first of the next, or of the whole chain, so it is dropped
    // to appear once.
    h.pop_back();
    std::reverse(s.begin(), s.end());
  }
  int64_t on = 0;
  // Popping on a zero turn left only corners in h. Points along an edge are found here: for
  // collinear points, lying strictly between in lexicographic order means lying between on the
  // segment. Points must be distinct, or repeats would be counted again.
  for (const auto& q : s) {
    bool found = false;
    for (size_t k = 0; k < h.size() && !found; ++k) {
      const auto a = h[k], b = h[(k + 1) % h.size()];
      found = q == a || (turn(a, b, q) == 0 && std::min(a, b) < q && q < std::max(a, b));
    }
    on += found;
  }
  return on;
}

// Every invariant of a Delaunay triangulation of p, checked by brute force.
void CheckTriangulation(const PlanePoints& p, const std::string& what) {
  Delaunay d;
  std::string err;
  ASSERT_TRUE(d.Build(p, &err)) << what << ": " << err;
  const int32_t n = static_cast<int32_t>(p.x.size());
  std::set<int32_t> used;
  for (int32_t t = 0; t < d.slots(); ++t) {
    if (!d.Live(t)) continue;
    for (int k = 0; k < 3; ++k) {
      const int32_t o = d.n(t, k);
      ASSERT_TRUE(o >= 0 && d.Live(o)) << what;
      // Across the edge (b, c) lies a triangle with the edge (c, b).
      const int32_t b = d.v(t, (k + 1) % 3), c = d.v(t, (k + 2) % 3);
      int shared = 0;
      // Counts matching edges that also point back to t, so a one-sided link fails.
      for (int m = 0; m < 3; ++m) shared += d.v(o, (m + 1) % 3) == c && d.v(o, (m + 2) % 3) == b && d.n(o, m) == t;
      ASSERT_EQ(shared, 1) << what;
    }
    // Ghosts take part in the neighbour checks above, but not in the geometric ones below.
    if (d.Ghost(t)) continue;
    const int32_t a = d.v(t, 0), b = d.v(t, 1), c = d.v(t, 2);
    used.insert({a, b, c});
    ASSERT_EQ(d.Orient(a, b, c), 1) << what << ": triangle " << t;
    // Zero is allowed because lattice squares have four corners on one circle, where either
    // diagonal is right.
    for (int32_t q = 0; q < n; ++q)
      ASSERT_LE(d.InCircle(a, b, c, q), 0) << what << ": point " << q << " inside the circle of " << t;
  }
  EXPECT_EQ(static_cast<int32_t>(used.size()), n) << what << ": every point a vertex";
  // Euler's formula for n points with h on the hull: a 3 by 3 lattice has n = 9 and h = 8, so 18 -
  // 2 - 8 = 8 triangles, two in each of its four squares.
  EXPECT_EQ(d.Triangles(), 2 * int64_t{n} - 2 - HullPoints(p)) << what;
  // Walks find the triangle holding a point, or none outside the hull.
  std::mt19937_64 rng(3);
  double x0 = *std::min_element(p.x.begin(), p.x.end()), x1 = *std::max_element(p.x.begin(), p.x.end());
  double y0 = *std::min_element(p.y.begin(), p.y.end()), y1 = *std::max_element(p.y.begin(), p.y.end());
  std::uniform_real_distribution<double> ux(x0 - 1, x1 + 1), uy(y0 - 1, y1 + 1);
  for (int k = 0; k < 300; ++k) {
    // The first 50 probes are input points, which lie on corners; the rest may miss the hull, as
    // the box is one unit wider on each side.
    const double qx = k < 50 ? p.x[static_cast<size_t>(k) % p.x.size()] : ux(rng), qy = k < 50 ? p.y[static_cast<size_t>(k) % p.y.size()] : uy(rng);
    int holding = 0;
    for (int32_t t = 0; t < d.slots(); ++t) {
      if (!d.Live(t) || d.Ghost(t)) continue;
      bool in = true;
      for (int i = 0; i < 3; ++i) {
        const int32_t a = d.v(t, (i + 1) % 3), b = d.v(t, (i + 2) % 3);
        in = in && OrientExact(p.x[a], p.y[a], p.x[b], p.y[b], qx, qy) >= 0;
      }
      holding += in;
    }
    const int32_t t = d.Locate(qx, qy, d.AnyTriangle());
    // A probe on an edge or corner is held by several triangles, so only whether one exists is
    // compared, not which.
    EXPECT_EQ(t >= 0, holding > 0) << what << ": " << qx << " " << qy;
    if (t >= 0)
      for (int i = 0; i < 3; ++i) {
        const int32_t a = d.v(t, (i + 1) % 3), b = d.v(t, (i + 2) % 3);
        EXPECT_GE(OrientExact(p.x[a], p.y[a], p.x[b], p.y[b], qx, qy), 0) << what;
      }
  }
}

PlanePoints Distinct(std::vector<SurfacePoint> s) {
  KeepLowest(&s);
  PlanePoints p;
  for (const SurfacePoint& q : s) {
    p.x.push_back(q.x);
    p.y.push_back(q.y);
  }
  return p;
}

TEST(Delaunay, RandomAndDegenerateSets) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0, 100);
  struct Set {
    const char* what;
    std::vector<SurfacePoint> points;
    bool integer;
  };
  std::vector<Set> sets;
  auto add = [&](const char* what, bool integer, auto make) {
    Set s{what, {}, integer};
    make(s.points);
    sets.push_back(std::move(s));
  };
  add("random, whole millimetres", true, [&](auto& v) {
    for (int k = 0; k < 600; ++k) v.push_back({500000 + std::round(u(rng) * 1000) / 1000, 4e6 + std::round(u(rng) * 1000) / 1000, 0});
  });
  add("random doubles", false, [&](auto& v) {
    for (int k = 0; k < 600; ++k) v.push_back({u(rng) + 1e-7 * u(rng), u(rng), 0});
  });
  add("5 m lattice, whole millimetres", true, [&](auto& v) {
    for (int i = 0; i < 24; ++i)
      for (int j = 0; j < 20; ++j) v.push_back({500000.0 + 5 * i, 4e6 + 5 * j, 0});
  });
  add("lattice of doubles", false, [&](auto& v) {
    for (int i = 0; i < 24; ++i)
      for (int j = 0; j < 20; ++j) v.push_back({1000.0 + 0.0625 * i, 2000.0 + 0.0625 * j, 0});
  });
  add("collinear runs and a few others, duplicated", true, [&](auto& v) {
    for (int k = 0; k < 100; ++k) {
      v.push_back({10.0 + k, 20.0, 0});
      v.push_back({10.0 + k, 20.0 + k, 0});
      v.push_back({10.0 + k, 20.0 + k, 1});  // a duplicate
      // Meets the diagonal run at (50, 60), from k = 60 here and k = 40 there, so positions also
      // repeat across runs.
      v.push_back({50.0, 30.0 + 0.5 * k, 0});
    }
    for (int k = 0; k < 20; ++k) v.push_back({std::round(u(rng)), std::round(u(rng)), 0});
  });
  add("points on a circle and its centre", false, [&](auto& v) {
    // The 64 steps make one full turn. Rounded cosines and sines leave the points only nearly on
    // one circle, which strains the sign of the circle test.
    for (int k = 0; k < 64; ++k) v.push_back({std::cos(k * 0.098174770424681), std::sin(k * 0.098174770424681), 0});
    v.push_back({0, 0, 0});
  });
  for (const Set& s : sets) {
    const PlanePoints p = Distinct(s.points);
    Delaunay d;
    std::string err;
    ASSERT_TRUE(d.Build(p, &err)) << s.what;
    EXPECT_EQ(d.integer(), s.integer) << s.what;
    // A failed ASSERT in there returns from that function alone, so the remaining sets still run.
    CheckTriangulation(p, s.what);
  }
}

TEST(Delaunay, NoTriangle) {
  struct Case {
    std::vector<double> x, y;
    const char* message;
  };
  const Case cases[] = {
      {{1, 2}, {1, 2}, "fewer than three"},
      {{1, 2, 3, 4}, {1, 2, 3, 4}, "one line"},
      {{5, 5, 5}, {1, 7, 3}, "one line"},
  };
  for (const Case& c : cases) {
    PlanePoints p{c.x, c.y};
    Delaunay d;
    std::string err;
    EXPECT_FALSE(d.Build(p, &err));
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace qrs
