#include "engine/delaunay.h"

#include <algorithm>
#include <cmath>

#include "engine/predicates.h"
#include "points/kept_numbers.h"

namespace qrs {

namespace {

// The distance along the Hilbert curve of order 16 of the cell (x, y).
uint64_t HilbertIndex(uint32_t x, uint32_t y, int bits) {
  const uint32_t kSide = 1u << bits;
  uint64_t d = 0;
  for (uint32_t s = kSide / 2; s > 0; s /= 2) {
    const uint32_t rx = (x & s) > 0 ? 1 : 0, ry = (y & s) > 0 ? 1 : 0;
    d += static_cast<uint64_t>(s) * s * ((3 * rx) ^ ry);
    if (ry == 0) {
      if (rx == 1) {
        x = kSide - 1 - x;
        y = kSide - 1 - y;
      }
      std::swap(x, y);
    }
  }
  return d;
}

// The edge a step of a walk tries first: one at random (xorshift), so that
// the walk cannot circle.
int FirstEdge(uint32_t* rng) {
  *rng ^= *rng << 13;
  *rng ^= *rng >> 17;
  *rng ^= *rng << 5;
  return static_cast<int>(*rng % 3);
}

// Whole millimetres of v, when v is the double of such a value.
bool Millimetres(double v, int64_t* m) {
  if (!(std::fabs(v) < 1e15)) return false;
  *m = std::llround(v * 1000.0);
  return KeptNumbers::Value(*m) == v;
}

}  // namespace

HilbertLattice::HilbertLattice(double xmin, double xmax, double ymin, double ymax, size_t points)
    : x0(xmin), y0(ymin) {
  // About four cells a point: finer would order nothing more.
  while (bits < 16 && (size_t{1} << (2 * bits)) < 4 * points) ++bits;
  most = static_cast<double>((1u << bits) - 1);
  const double span = std::max(xmax - xmin, ymax - ymin);
  k = span > 0 ? most / span : 0.0;
}

uint64_t HilbertLattice::Key(double x, double y) const {
  const auto cx = static_cast<uint32_t>(std::clamp((x - x0) * k, 0.0, most));
  const auto cy = static_cast<uint32_t>(std::clamp((y - y0) * k, 0.0, most));
  return HilbertIndex(cx, cy, bits);
}

std::vector<int32_t> HilbertOrder(const PlanePoints& p) {
  const size_t n = p.x.size();
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (size_t i = 0; i < n; ++i) {
    x0 = std::min(x0, p.x[i]);
    x1 = std::max(x1, p.x[i]);
    y0 = std::min(y0, p.y[i]);
    y1 = std::max(y1, p.y[i]);
  }
  const HilbertLattice lattice(x0, x1, y0, y1, n);
  std::vector<std::pair<uint64_t, int32_t>> keyed(n);
  for (size_t i = 0; i < n; ++i) keyed[i] = {lattice.Key(p.x[i], p.y[i]), static_cast<int32_t>(i)};
  std::sort(keyed.begin(), keyed.end());
  std::vector<int32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = keyed[i].second;
  return order;
}

bool Delaunay::Between(int32_t u, int32_t w, int32_t p) const {
  // p on the line through u and w: strictly between them along an axis
  // on which they differ (exact comparisons of the coordinates).
  if (integer_) {
    if (xi_[u] != xi_[w]) return std::min(xi_[u], xi_[w]) < xi_[p] && xi_[p] < std::max(xi_[u], xi_[w]);
    return std::min(yi_[u], yi_[w]) < yi_[p] && yi_[p] < std::max(yi_[u], yi_[w]);
  }
  const PlanePoints& q = pts_;
  if (q.x[u] != q.x[w]) return std::min(q.x[u], q.x[w]) < q.x[p] && q.x[p] < std::max(q.x[u], q.x[w]);
  return std::min(q.y[u], q.y[w]) < q.y[p] && q.y[p] < std::max(q.y[u], q.y[w]);
}

int64_t Delaunay::Triangles() const {
  int64_t count = 0;
  for (int32_t t = 0; t < slots(); ++t)
    if (Live(t) && !Ghost(t)) ++count;
  return count;
}

int32_t Delaunay::NewSlot() {
  if (!free_.empty()) {
    int32_t t = free_.back();
    free_.pop_back();
    return t;
  }
  v_.insert(v_.end(), 3, kDead);
  n_.insert(n_.end(), 3, -1);
  return slots() - 1;
}

int32_t Delaunay::WalkTo(int32_t p, int32_t t) {
  if (Ghost(t))
    for (int k = 0; k < 3; ++k)
      if (v(t, k) == kInfinite) t = n(t, k);
  for (;;) {
    const int r = FirstEdge(&rng_);
    bool moved = false;
    for (int k = 0; k < 3 && !moved; ++k) {
      const int i = (r + k) % 3;
      if (Orient(v(t, (i + 1) % 3), v(t, (i + 2) % 3), p) < 0) {
        t = n(t, i);
        if (Ghost(t)) return t;
        moved = true;
      }
    }
    if (!moved) return t;
  }
}

void Delaunay::Insert(int32_t p) {
  const int32_t start = WalkTo(p, last_);
  // The cavity: the triangles in conflict with p, connected, from the one
  // that holds it. A cavity holds a few triangles (about six), so whether
  // one is in it already is looked up in the lists themselves.
  const auto taken = [this](int32_t t) {
    return std::find(cavity_.begin(), cavity_.end(), t) != cavity_.end() ||
           std::find(stack_.begin(), stack_.end(), t) != stack_.end();
  };
  stack_.assign(1, start);
  cavity_.clear();
  boundary_.clear();
  while (!stack_.empty()) {
    const int32_t t = stack_.back();
    stack_.pop_back();
    cavity_.push_back(t);
    for (int i = 0; i < 3; ++i) {
      const int32_t o = n(t, i);
      if (taken(o)) continue;
      if (Conflict(o, p)) {
        stack_.push_back(o);
        continue;
      }
      const int32_t a = v(t, (i + 1) % 3), b = v(t, (i + 2) % 3);
      int j = 0;
      while (!(v(o, (j + 1) % 3) == b && v(o, (j + 2) % 3) == a)) ++j;
      boundary_.push_back({a, b, o, j});
    }
  }
  for (int32_t t : cavity_) {
    v_[3 * static_cast<size_t>(t)] = kDead;
    free_.push_back(t);
  }
  // The new triangles (a, b, p), one an edge of the cavity's boundary.
  for (Edge& e : boundary_) {
    const int32_t t = NewSlot();
    const size_t s = 3 * static_cast<size_t>(t);
    v_[s] = e.a;
    v_[s + 1] = e.b;
    v_[s + 2] = p;
    n_[s + 2] = e.outside;
    n_[3 * static_cast<size_t>(e.outside) + static_cast<size_t>(e.j)] = t;
    around_[static_cast<size_t>(e.a + 1)] = t;
    e.j = t;
  }
  for (const Edge& e : boundary_) {
    const size_t s = 3 * static_cast<size_t>(e.j);
    const int32_t next = around_[static_cast<size_t>(e.b + 1)];  // (b, c, p): across (b, p)
    n_[s] = next;
    n_[3 * static_cast<size_t>(next) + 1] = e.j;  // its edge (p, b) is opposite its vertex c
  }
  last_ = boundary_.front().j;
}

bool Delaunay::Build(PlanePoints given, std::string* err, bool ordered) {
  pts_ = std::move(given);
  const PlanePoints& points = pts_;
  const size_t n = points.x.size();
  v_.clear();
  n_.clear();
  free_.clear();
  if (n < 3) {
    *err = "fewer than three distinct points (X, Y): no triangle";
    return false;
  }
  if (n > static_cast<size_t>(INT32_MAX) / 4) {
    *err = "too many points for one triangulation";
    return false;
  }
  // Whole millimetres, within the span the integer predicates take.
  integer_ = true;
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  std::vector<int64_t> mx(n), my(n);
  for (size_t i = 0; i < n && integer_; ++i) {
    integer_ = Millimetres(points.x[i], &mx[i]) && Millimetres(points.y[i], &my[i]);
    if (!integer_) break;
    x0 = std::min(x0, mx[i]);
    x1 = std::max(x1, mx[i]);
    y0 = std::min(y0, my[i]);
    y1 = std::max(y1, my[i]);
  }
  integer_ = integer_ && x1 - x0 < kMaxIntegerSpan && y1 - y0 < kMaxIntegerSpan;
  if (integer_) {
    xi_.resize(n);
    yi_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      xi_[i] = static_cast<int32_t>(mx[i] - x0);
      yi_[i] = static_cast<int32_t>(my[i] - y0);
    }
  }
  std::vector<int64_t>().swap(mx);
  std::vector<int64_t>().swap(my);
  std::vector<int32_t> order;  // empty: the points' own
  if (!ordered) order = HilbertOrder(points);
  if (integer_) {
    x0_ = x0;
    y0_ = y0;
    std::vector<double>().swap(pts_.x);
    std::vector<double>().swap(pts_.y);
  }
  const auto at = [&order](size_t k) { return order.empty() ? static_cast<int32_t>(k) : order[k]; };
  // The first triangle: the first two points and the first after them not
  // on their line.
  size_t third = 2;
  while (third < n && Orient(at(0), at(1), at(third)) == 0) ++third;
  if (third == n) {
    *err = "all the points lie on one line: no triangle";
    return false;
  }
  int32_t a = at(0), b = at(1), c = at(third);
  if (Orient(a, b, c) < 0) std::swap(a, b);
  v_.reserve(6 * n + 6);
  n_.reserve(6 * n + 6);
  for (int k = 0; k < 4; ++k) NewSlot();
  // 0: (a, b, c); 1, 2, 3 across its edges bc, ca, ab.
  const int32_t tv[4][3] = {{a, b, c}, {c, b, kInfinite}, {a, c, kInfinite}, {b, a, kInfinite}};
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 3; ++k) v_[3 * t + k] = tv[t][k];
  // Each triangle's neighbours, by the edges they share.
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 3; ++k) {
      const int32_t p = tv[t][(k + 1) % 3], q = tv[t][(k + 2) % 3];
      for (int u = 0; u < 4; ++u)
        for (int m = 0; m < 3; ++m)
          if (u != t && tv[u][(m + 1) % 3] == q && tv[u][(m + 2) % 3] == p) n_[3 * t + k] = u;
    }
  around_.assign(n + 1, -1);
  last_ = 0;
  for (size_t k = 2; k < n; ++k)
    if (k != third) Insert(at(k));
  std::vector<int32_t>().swap(around_);
  return true;
}

int32_t Delaunay::Locate(double px, double py, int32_t t) const {
  // Of whole millimetres near enough the points, the query is taken as
  // they are, in integers (differences within 2^31: products in 64 bits).
  int64_t qx = 0, qy = 0;
  constexpr int64_t kNear = kMaxIntegerSpan;
  const bool ints = integer_ && Millimetres(px, &qx) && Millimetres(py, &qy) && (qx -= x0_) >= -kNear &&
                    qx < 2 * kNear && (qy -= y0_) >= -kNear && qy < 2 * kNear;
  const auto side = [&](int32_t a, int32_t b) {
    return ints ? OrientInteger(xi_[a], yi_[a], xi_[b], yi_[b], qx, qy) : qrs::Orient(X(a), Y(a), X(b), Y(b), px, py);
  };
  if (Ghost(t))
    for (int k = 0; k < 3; ++k)
      if (v(t, k) == kInfinite) t = n(t, k);
  uint32_t rng = 88172645u;
  // The walk visits each triangle at most a few times on a Delaunay
  // triangulation; the bound only guards against a cycle.
  const int64_t most = 4 * static_cast<int64_t>(slots()) + 64;
  for (int64_t step = 0; step < most; ++step) {
    const int r = FirstEdge(&rng);
    bool moved = false;
    for (int k = 0; k < 3 && !moved; ++k) {
      const int i = (r + k) % 3;
      if (side(v(t, (i + 1) % 3), v(t, (i + 2) % 3)) < 0) {
        t = n(t, i);
        if (Ghost(t)) return -1;
        moved = true;
      }
    }
    if (!moved) return t;
  }
  for (int32_t u = 0; u < slots(); ++u) {
    if (!Live(u) || Ghost(u)) continue;
    bool inside = true;
    for (int i = 0; i < 3 && inside; ++i) inside = side(v(u, (i + 1) % 3), v(u, (i + 2) % 3)) >= 0;
    if (inside) return u;
  }
  return -1;
}

}  // namespace qrs
