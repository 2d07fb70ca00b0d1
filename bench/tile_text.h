// Synthetic lidar tiles for the benchmarks: an N x N lattice of points on a
// 5 m grid with UTM-like coordinates and a smooth terrain, as "X Y Z" text
// with exactly two decimals per value.
//
// Every value is an integer count of hundredths, so the two-decimal text is
// exact and is written digit by digit into a large buffer. The terrain is
// computed once into a grid so that the shuffled order holds the very same
// points as the row order.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qrs::bench {

// Lattice geometry in hundredths of a metre. The south-west point of the
// tile is at (kEastOrigin, kNorthOrigin); row 0 is the northernmost row.
constexpr int64_t kEastOrigin = 50000000;    // 500000.00
constexpr int64_t kNorthOrigin = 410000000;  // 4100000.00
constexpr int64_t kSpacing = 500;            // 5.00

struct TileOptions {
  int n = 4000;
  uint64_t seed = 1;
  bool shuffle = false;
  bool crlf = false;
};

inline int64_t EastingOf(int col) { return kEastOrigin + kSpacing * col; }
inline int64_t NorthingOf(int n, int row) { return kNorthOrigin + kSpacing * (n - 1 - row); }

// Altitudes in hundredths, row-major (row 0 north, column 0 west). The
// terrain is a sum of separable sine products, so it costs a few multiplies
// per point; the noise comes straight from the engine's output (not from a
// distribution, whose algorithm differs between standard libraries).
inline std::vector<int32_t> TerrainHundredths(int n, uint64_t seed) {
  const double two_pi = 6.283185307179586;
  const size_t un = static_cast<size_t>(n);
  // Wavelengths in metres; the tile of 4000 points spans 20 km.
  const double k1 = two_pi / 17000.0, k2 = two_pi / 6100.0, k3 = two_pi / 1900.0, k4 = two_pi / 430.0;
  std::vector<double> sx1(un), cx2(un), sx2(un), sx3(un), cx4(un);
  std::vector<double> cy1(un), cy2(un), sy2(un), sy3(un), sy4(un);
  for (size_t i = 0; i < un; ++i) {
    const double d = 5.0 * static_cast<double>(i);
    sx1[i] = std::sin(k1 * d + 0.3);
    cx2[i] = std::cos(k2 * d);
    sx2[i] = std::sin(k2 * d);
    sx3[i] = std::sin(k3 * d + 1.1);
    cx4[i] = std::cos(k4 * d + 0.7);
    cy1[i] = std::cos(0.8 * k1 * d - 0.4);
    cy2[i] = std::cos(1.3 * k2 * d);
    sy2[i] = std::sin(1.3 * k2 * d);
    sy3[i] = std::sin(0.9 * k3 * d + 2.0);
    sy4[i] = std::sin(1.1 * k4 * d);
  }
  std::mt19937_64 rng(seed);
  std::vector<int32_t> z(un * un);
  for (size_t r = 0; r < un; ++r) {
    // Distance from the south edge, so that the terrain is tied to the
    // northing rather than to the row number.
    const size_t j = un - 1 - r;
    for (size_t c = 0; c < un; ++c) {
      double m = 850.0 + 420.0 * sx1[c] * cy1[j] +
                 150.0 * (sx2[c] * cy2[j] + cx2[c] * sy2[j]) +  // sin(k2 x + 1.3 k2 y)
                 45.0 * sx3[c] * sy3[j] + 8.0 * cx4[c] * sy4[j];
      int64_t h = std::llround(m * 100.0) + static_cast<int64_t>(rng() % 61) - 30;  // +-0.30 m
      if (h < 20000) h = 20000;
      if (h > 150000) h = 150000;
      z[r * un + c] = static_cast<int32_t>(h);
    }
  }
  return z;
}

// The shuffled record order: a Fisher-Yates pass written out here rather
// than std::shuffle, whose result is not the same everywhere.
inline std::vector<uint32_t> ShuffledOrder(size_t count, uint64_t seed) {
  std::vector<uint32_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = static_cast<uint32_t>(i);
  std::mt19937_64 rng(seed ^ 0x9E3779B97F4A7C15ull);
  for (size_t i = count; i > 1; --i) {
    const size_t k = static_cast<size_t>(rng() % i);  // bias is far below anything measurable
    const uint32_t t = order[i - 1];
    order[i - 1] = order[k];
    order[k] = t;
  }
  return order;
}

// Writes a non-negative or negative count of hundredths as "[-]I.FF".
inline char* AppendHundredths(char* p, int64_t v) {
  if (v < 0) {
    *p++ = '-';
    v = -v;
  }
  uint64_t u = static_cast<uint64_t>(v);
  char tmp[24];
  int len = 0;
  tmp[len++] = static_cast<char>('0' + u % 10);
  u /= 10;
  tmp[len++] = static_cast<char>('0' + u % 10);
  u /= 10;
  tmp[len++] = '.';
  do {
    tmp[len++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (len > 0) *p++ = tmp[--len];
  return p;
}

// Longest record: two coordinates and an altitude, separators, CR LF.
constexpr size_t kMaxRecord = 3 * 24 + 4;

// Produces the tile text in chunks of about `chunk` bytes and hands each to
// flush(const char* data, size_t size). Returns the number of bytes made.
template <class Flush>
uint64_t WriteTile(const TileOptions& opt, Flush&& flush, size_t chunk = size_t{8} << 20) {
  const int n = opt.n;
  const size_t un = static_cast<size_t>(n);
  const std::vector<int32_t> z = TerrainHundredths(n, opt.seed);
  std::vector<uint32_t> order;
  if (opt.shuffle) order = ShuffledOrder(un * un, opt.seed);

  std::vector<char> buf(chunk + kMaxRecord);
  char* const begin = buf.data();
  char* const limit = begin + chunk;
  char* p = begin;
  uint64_t total = 0;
  // The coordinate text of each column and row is the same on every line,
  // so it is formatted once.
  std::vector<std::string> east(un), north(un);
  for (int i = 0; i < n; ++i) {
    char t[32];
    east[static_cast<size_t>(i)].assign(t, AppendHundredths(t, EastingOf(i)));
    north[static_cast<size_t>(i)].assign(t, AppendHundredths(t, NorthingOf(n, i)));
  }
  auto put = [&](const std::string& s) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  };
  const size_t count = un * un;
  for (size_t i = 0; i < count; ++i) {
    const size_t idx = opt.shuffle ? order[i] : i;
    const size_t r = idx / un, c = idx % un;
    put(east[c]);
    *p++ = ' ';
    put(north[r]);
    *p++ = ' ';
    p = AppendHundredths(p, z[idx]);
    if (opt.crlf) *p++ = '\r';
    *p++ = '\n';
    if (p >= limit) {
      flush(static_cast<const char*>(begin), static_cast<size_t>(p - begin));
      total += static_cast<uint64_t>(p - begin);
      p = begin;
    }
  }
  if (p != begin) {
    flush(static_cast<const char*>(begin), static_cast<size_t>(p - begin));
    total += static_cast<uint64_t>(p - begin);
  }
  return total;
}

// The whole tile as one string.
inline std::string TileText(const TileOptions& opt) {
  std::string text;
  const size_t un = static_cast<size_t>(opt.n);
  text.reserve(un * un * (opt.crlf ? 29 : 28) + kMaxRecord);
  WriteTile(opt, [&](const char* data, size_t size) { text.append(data, size); });
  return text;
}

}  // namespace qrs::bench
