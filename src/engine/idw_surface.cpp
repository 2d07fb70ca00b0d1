/*
 * Sorts the points into square buckets, then walks the grid's lines in blocks on the pool's
 * threads and weighs, for each centre, the points of the buckets its radius reaches. The buckets
 * are filled before the threads start and just read afterwards, so the blocks share them without a
 * lock. Lines reach `line` from several threads, in no set order between blocks.
 */
#include "engine/idw_surface.h"

#include <algorithm>
#include <cmath>

namespace qrs {

namespace {

// The points in buckets of `size` metres from (x0, y0): bucket (bx, by) of
// nx x ny holds points[start[by * nx + bx] .. start[by * nx + bx + 1]).
struct Buckets {
  double x0 = 0, y0 = 0, size = 1;
  int64_t nx = 1, ny = 1;
  std::vector<int64_t> start;
  std::vector<SurfacePoint> points;

  // The clamp to -1 and nx keeps a place off the buckets recognisable: a search that ends west of
  // x0 gives c1 = -1 against c0 = 0, and its loop never runs.
  int64_t Col(double x) const { return std::clamp<int64_t>(static_cast<int64_t>(std::floor((x - x0) / size)), -1, nx); }
  int64_t Row(double y) const { return std::clamp<int64_t>(static_cast<int64_t>(std::floor((y - y0) / size)), -1, ny); }
};

bool MakeBuckets(std::vector<SurfacePoint>* points, double size, Buckets* b, std::string* err) {
  std::vector<SurfacePoint>& p = *points;
  if (p.empty()) {
    b->start.assign(2, 0);  // one bucket, empty
    return true;
  }
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const SurfacePoint& s : p) {
    x0 = std::min(x0, s.x);
    x1 = std::max(x1, s.x);
    y0 = std::min(y0, s.y);
    y1 = std::max(y1, s.y);
  }
  // At most about two buckets a point: a radius much smaller than the
  // spacing of the points is given buckets the spacing wide instead.
  const double area = std::max((x1 - x0) * (y1 - y0), 1e-300);
  // For example, 200 points over 100 m by 100 m give sqrt(10000 / 400) = 5 m, so a radius of 1 m
  // still gets 5 m buckets, 21 x 21 of them.
  size = std::max(size, std::sqrt(area / (2.0 * static_cast<double>(std::max<size_t>(p.size(), 1)))));
  b->x0 = x0;
  b->y0 = y0;
  b->size = size;
  const double nx = std::floor((x1 - x0) / size) + 1, ny = std::floor((y1 - y0) / size) + 1;
  // Written as a negation so that NaN is refused too, and tested before the casts to integers
  // below.
  if (!(nx * ny < 1e10)) {
    *err = "the points span too many buckets of the radius";
    return false;
  }
  b->nx = static_cast<int64_t>(nx);
  b->ny = static_cast<int64_t>(ny);
  std::vector<int64_t> of(p.size());
  b->start.assign(static_cast<size_t>(b->nx * b->ny + 1), 0);
  for (size_t i = 0; i < p.size(); ++i) {
    const int64_t cx = std::min(b->nx - 1, static_cast<int64_t>((p[i].x - x0) / size));
    const int64_t cy = std::min(b->ny - 1, static_cast<int64_t>((p[i].y - y0) / size));
    of[i] = cy * b->nx + cx;
    // Counted one place further on, so that the running sum leaves in start[k] the first index of
    // bucket k: counts of 2, 0 and 3 become 0, 2, 2, 5.
    ++b->start[static_cast<size_t>(of[i] + 1)];
  }
  for (size_t k = 1; k < b->start.size(); ++k) b->start[k] += b->start[k - 1];
  b->points.resize(p.size());
  // A moving copy of the starts, one cursor a bucket, as `start` itself must stay intact for the
  // search.
  std::vector<int64_t> at(b->start.begin(), b->start.end() - 1);
  for (size_t i = 0; i < p.size(); ++i) b->points[static_cast<size_t>(at[static_cast<size_t>(of[i])]++)] = p[i];
  std::vector<SurfacePoint>().swap(p);
  return true;
}

}  // namespace

bool IdwSurface(std::vector<SurfacePoint>* points, const CellCentres& centres, double radius, double power,
                int64_t min_points, WorkerPool& pool, const SurfaceLine& line, std::string* err) {
  Buckets b;
  if (!MakeBuckets(points, radius, &b, err)) return false;
  const double r2 = radius * radius;
  // Applied to the squared distance, this gives 1 / distance^power without a root: with power 2,
  // d2 = 25 weighs 25^-1 = 0.04.
  const double half = -0.5 * power;
  const size_t lines = centres.y.size(), cols = centres.x.size();
  const size_t block = std::max<size_t>(1, std::min<size_t>(16, lines / (4 * static_cast<size_t>(pool.size())) + 1));
  pool.Run((lines + block - 1) / block, [&](size_t k) {
    std::vector<double> row(cols);
    for (size_t i = k * block; i < std::min(lines, (k + 1) * block); ++i) {
      const double py = centres.y[i];
      const int64_t r0 = std::max<int64_t>(0, b.Row(py - radius)), r1 = std::min(b.ny - 1, b.Row(py + radius));
      for (size_t j = 0; j < cols; ++j) {
        const double px = centres.x[j];
        const int64_t c0 = std::max<int64_t>(0, b.Col(px - radius)), c1 = std::min(b.nx - 1, b.Col(px + radius));
        double sum = 0, weights = 0, at_centre = INFINITY;
        int64_t count = 0;
        for (int64_t r = r0; r <= r1; ++r)
          for (int64_t c = c0; c <= c1; ++c) {
            const size_t cell = static_cast<size_t>(r * b.nx + c);
            for (int64_t q = b.start[cell]; q < b.start[cell + 1]; ++q) {
              const SurfacePoint& s = b.points[static_cast<size_t>(q)];
              const double dx = s.x - px, dy = s.y - py, d2 = dx * dx + dy * dy;
              if (d2 > r2) continue;
              ++count;
              // A distance of 0 would weigh infinitely, so the point is kept out of the sums,
              // though it still counts towards min_points.
              if (d2 == 0) {
                at_centre = std::min(at_centre, s.z);
                continue;
              }
              const double w = power == 1.0 ? 1.0 / std::sqrt(d2) : std::pow(d2, half);
              sum += w * s.z;
              weights += w;
            }
          }
        // With min_points 0 and no point found, 0 / 0 gives NaN as well.
        row[j] = count < min_points ? NAN : (at_centre != INFINITY ? at_centre : sum / weights);
      }
      // The next line of the block overwrites `row`, so `line` must be done with it when it
      // returns.
      line(static_cast<int64_t>(i), row.data());
    }
  });
  return true;
}

}  // namespace qrs
