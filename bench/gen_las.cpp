// gen_las: writes the points of gen_tile's tile (the same N x N lattice and
// terrain, in its row order) as a LAS 1.4 file of point format 1 or 6,
// scale 0.01 and offset 0, for the LAS benchmarks.
//
//   gen_las [--n N] [--seed S] [--format 1|6] OUTPUT
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tile_text.h"

namespace {

// Stores the low bytes of v lowest first whatever the host's byte order, so 375 in two bytes
// becomes 0x77, 0x01. The caller must keep at + bytes within b.
void Put(std::vector<unsigned char>& b, size_t at, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}
void PutDouble(std::vector<unsigned char>& b, size_t at, double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  Put(b, at, u, 8);
}

}  // namespace

int main(int argc, char** argv) {
  int n = 4000, format = 1;
  uint64_t seed = 1;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--n" && i + 1 < argc) {
      n = std::atoi(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--format" && i + 1 < argc) {
      format = std::atoi(argv[++i]);
    } else if (output == nullptr && (a.empty() || a[0] != '-')) {
      output = argv[i];
    } else {
      std::fprintf(stderr, "usage: gen_las [--n N] [--seed S] [--format 1|6] OUTPUT\n");
      return 2;
    }
  }
  // atoi yields 0 for text that is not a number, which both checks reject. At 65535 the square is
  // 4294836225, still below 2^32.
  if (output == nullptr || n < 1 || n > 65535 || (format != 1 && format != 6)) {
    std::fprintf(stderr, "usage: gen_las [--n N] [--seed S] [--format 1|6] OUTPUT\n");
    return 2;
  }
  const size_t len = format == 1 ? 28 : 30;
  const uint64_t count = static_cast<uint64_t>(n) * static_cast<uint64_t>(n);
  const std::vector<int32_t> z = qrs::bench::TerrainHundredths(n, seed);

  // Zero-filled, so the coordinate offsets are already 0 without being written.
  std::vector<unsigned char> h(375, 0);
  std::memcpy(h.data(), "LASF", 4);
  h[24] = 1;
  h[25] = 4;
  Put(h, 94, 375, 2);
  Put(h, 96, 375, 4);
  h[104] = static_cast<unsigned char>(format);
  Put(h, 105, len, 2);
  Put(h, 107, count < (uint64_t{1} << 32) ? count : 0, 4);
  for (int a = 0; a < 3; ++a) PutDouble(h, 131 + 8 * a, 0.01);
  // Each maximum comes before its minimum. Row 0 is the northernmost, so it supplies the maximum
  // northing.
  PutDouble(h, 179, static_cast<double>(qrs::bench::EastingOf(n - 1)) / 100.0);
  PutDouble(h, 187, static_cast<double>(qrs::bench::EastingOf(0)) / 100.0);
  PutDouble(h, 195, static_cast<double>(qrs::bench::NorthingOf(n, 0)) / 100.0);
  PutDouble(h, 203, static_cast<double>(qrs::bench::NorthingOf(n, n - 1)) / 100.0);
  Put(h, 247, count, 8);

  std::FILE* f = std::fopen(output, "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "gen_las: cannot create %s: %s\n", output, std::strerror(errno));
    return 1;
  }
  bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
  // One buffer serves every row: the fields set below are overwritten each time and the remaining
  // bytes stay zero.
  std::vector<unsigned char> row(len * static_cast<size_t>(n), 0);
  for (int r = 0; r < n && ok; ++r) {
    for (int c = 0; c < n; ++c) {
      const size_t at = len * static_cast<size_t>(c);
      // The lattice is already in hundredths, matching the 0.01 scale, so integers are stored
      // unconverted: column 1 is 50000500, read as 500005.00.
      Put(row, at, static_cast<uint32_t>(qrs::bench::EastingOf(c)), 4);
      Put(row, at + 4, static_cast<uint32_t>(qrs::bench::NorthingOf(n, r)), 4);
      Put(row, at + 8, static_cast<uint32_t>(z[static_cast<size_t>(r) * n + c]), 4);
      // The return count sits above a 3-bit return number in format 1 (value 9) and a 4-bit one in
      // format 6 (value 17).
      row[at + 14] = format == 1 ? (1 | 1 << 3) : (1 | 1 << 4);  // return 1 of 1
      row[at + (format == 1 ? 15 : 16)] = 2;                      // ground
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  // Closing flushes buffered bytes, so a write error may first appear here; it runs even after a
  // failed write.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "gen_las: cannot write %s: %s\n", output, std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "gen_las: %s: %d x %d points, format %d, %llu bytes\n", output, n, n, format,
               static_cast<unsigned long long>(375 + count * len));
  return 0;
}
