#include "engine/tin_surface.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "engine/delaunay.h"

namespace qrs {

void KeepLowest(std::vector<SurfacePoint>* points) {
  std::vector<SurfacePoint>& p = *points;
  std::sort(p.begin(), p.end(), [](const SurfacePoint& a, const SurfacePoint& b) {
    return a.x != b.x ? a.x < b.x : (a.y != b.y ? a.y < b.y : a.z < b.z);
  });
  size_t kept = 0;
  for (size_t i = 0; i < p.size(); ++i)
    if (kept == 0 || p[i].x != p[kept - 1].x || p[i].y != p[kept - 1].y) p[kept++] = p[i];
  p.resize(kept);
}

namespace {

// The altitude at (px, py) in triangle t.
double PlaneAt(const Delaunay& d, const std::vector<double>& z, int32_t t, double px, double py) {
  const int32_t a = d.v(t, 0), b = d.v(t, 1), c = d.v(t, 2);
  for (int32_t k : {a, b, c})
    if (d.X(k) == px && d.Y(k) == py) return z[k];
  const double xa = d.X(a) - px, ya = d.Y(a) - py, xb = d.X(b) - px, yb = d.Y(b) - py, xc = d.X(c) - px,
               yc = d.Y(c) - py;
  const double wa = xb * yc - yb * xc, wb = xc * ya - yc * xa, wc = xa * yb - ya * xb;
  return (wa * z[a] + wb * z[b] + wc * z[c]) / (wa + wb + wc);
}

// Whether triangle t has an edge longer than the limit (squared).
bool TooLong(const Delaunay& d, int32_t t, double limit2) {
  if (limit2 == INFINITY) return false;
  for (int k = 0; k < 3; ++k) {
    const int32_t a = d.v(t, k), b = d.v(t, (k + 1) % 3);
    const double dx = d.X(a) - d.X(b), dy = d.Y(a) - d.Y(b);
    if (dx * dx + dy * dy > limit2) return true;
  }
  return false;
}

}  // namespace

bool TinSurface(std::vector<SurfacePoint>* points, const CellCentres& centres, double max_edge, WorkerPool& pool,
                const SurfaceLine& line, std::string* err) {
  // In the order of the Hilbert curve, equal X and Y side by side (their
  // keys are equal): the lowest kept, the triangulation taking that order.
  {
    std::vector<SurfacePoint>& p = *points;
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const SurfacePoint& s : p) {
      x0 = std::min(x0, s.x);
      x1 = std::max(x1, s.x);
      y0 = std::min(y0, s.y);
      y1 = std::max(y1, s.y);
    }
    const HilbertLattice lattice(x0, x1, y0, y1, p.size());
    using Keyed = std::pair<uint64_t, uint32_t>;
    std::vector<Keyed> keyed(p.size());
    const auto before = [&](const Keyed& a, const Keyed& b) {
      if (a.first != b.first) return a.first < b.first;
      const SurfacePoint &s = p[a.second], &t = p[b.second];
      return s.x != t.x ? s.x < t.x : (s.y != t.y ? s.y < t.y : s.z < t.z);
    };
    // Keyed and sorted in parts over the pool, the parts merged in pairs.
    size_t parts = 1;
    while (parts < static_cast<size_t>(pool.size()) && p.size() / (2 * parts) >= 65536) parts *= 2;
    const auto from = [&](size_t k) { return keyed.begin() + static_cast<ptrdiff_t>(p.size() * k / parts); };
    pool.Run(parts, [&](size_t k) {
      for (size_t i = p.size() * k / parts; i < p.size() * (k + 1) / parts; ++i)
        keyed[i] = {lattice.Key(p[i].x, p[i].y), static_cast<uint32_t>(i)};
      std::sort(from(k), from(k + 1), before);
    });
    for (size_t width = 1; width < parts; width *= 2)
      pool.Run(parts / (2 * width), [&](size_t k) {
        std::inplace_merge(from(2 * width * k), from(2 * width * k + width), from(2 * width * (k + 1)), before);
      });
    std::vector<SurfacePoint> sorted;
    sorted.reserve(p.size());
    for (const auto& k : keyed) {
      const SurfacePoint& s = p[k.second];
      if (sorted.empty() || s.x != sorted.back().x || s.y != sorted.back().y) sorted.push_back(s);
    }
    p.swap(sorted);
  }
  PlanePoints plane;
  std::vector<double> z;
  plane.x.reserve(points->size());
  plane.y.reserve(points->size());
  z.reserve(points->size());
  for (const SurfacePoint& s : *points) {
    plane.x.push_back(s.x);
    plane.y.push_back(s.y);
    z.push_back(s.z);
  }
  std::vector<SurfacePoint>().swap(*points);
  Delaunay d;
  if (!d.Build(std::move(plane), err, true)) return false;
  const double limit2 = max_edge > 0 ? max_edge * max_edge : INFINITY;
  const size_t lines = centres.y.size(), cols = centres.x.size();
  // Blocks of lines, more than threads so that they even out; each in
  // squares of kSide x kSide cells, west to east, so that the triangles a
  // square reaches stay in the cache, each cell found by a walk from the
  // cell before it, the lines of a square there and back.
  constexpr size_t kSide = 32;
  const size_t blocks = (lines + kSide - 1) / kSide;
  std::atomic<int64_t> valued{0};
  pool.Run(blocks, [&](size_t k) {
    const size_t i0 = k * kSide, i1 = std::min(lines, i0 + kSide);
    std::vector<double> rows((i1 - i0) * cols);
    int32_t hint = d.AnyTriangle();
    int64_t count = 0;
    for (size_t j0 = 0; j0 < cols; j0 += kSide) {
      const size_t j1 = std::min(cols, j0 + kSide);
      for (size_t i = i0; i < i1; ++i) {
        const double py = centres.y[i];
        double* row = &rows[(i - i0) * cols];
        const bool back = (i - i0) % 2 == 1;
        for (size_t u = j0; u < j1; ++u) {
          const size_t j = back ? j1 - 1 - (u - j0) : u;
          const int32_t t = d.Locate(centres.x[j], py, hint);
          if (t >= 0) hint = t;
          if (t < 0 || TooLong(d, t, limit2)) {
            row[j] = NAN;
            continue;
          }
          row[j] = PlaneAt(d, z, t, centres.x[j], py);
          ++count;
        }
      }
    }
    for (size_t i = i0; i < i1; ++i) line(static_cast<int64_t>(i), &rows[(i - i0) * cols]);
    valued.fetch_add(count, std::memory_order_relaxed);
  });
  if (valued.load() == 0 && max_edge > 0) {
    *err = "--max-edge leaves every cell empty: no triangle has all its edges within it";
    return false;
  }
  return true;
}

}  // namespace qrs
