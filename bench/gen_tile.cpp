// gen_tile: writes a synthetic lidar tile (an N x N lattice on a 5 m grid,
// "X Y Z" with two decimals) for the end-to-end benchmarks.
//
//   gen_tile [--n N] [--seed S] [--shuffle] [--crlf] OUTPUT
//
// Records run north to south, west to east within a row, unless --shuffle
// asks for a fixed-seed shuffled order of the same points. The extent is
// printed on standard error so that scripts need not recompute it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tile_text.h"

namespace {

void Usage() {
  std::fprintf(stderr, "usage: gen_tile [--n N] [--seed S] [--shuffle] [--crlf] OUTPUT\n");
}

bool ParseUnsigned(const char* text, unsigned long long max, unsigned long long* out) {
  if (*text == '\0' || *text == '-') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  qrs::bench::TileOptions opt;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    unsigned long long v = 0;
    if (a == "--n" && i + 1 < argc) {
      // The shuffled order indexes points with 32 bits.
      if (!ParseUnsigned(argv[++i], 65535, &v) || v == 0) {
        std::fprintf(stderr, "gen_tile: bad --n %s (1..65535)\n", argv[i]);
        return 2;
      }
      opt.n = static_cast<int>(v);
    } else if (a == "--seed" && i + 1 < argc) {
      if (!ParseUnsigned(argv[++i], ~0ull, &v)) {
        std::fprintf(stderr, "gen_tile: bad --seed %s\n", argv[i]);
        return 2;
      }
      opt.seed = v;
    } else if (a == "--shuffle") {
      opt.shuffle = true;
    } else if (a == "--crlf") {
      opt.crlf = true;
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      std::fprintf(stderr, "gen_tile: unknown option %s\n", a.c_str());
      Usage();
      return 2;
    } else if (output == nullptr) {
      output = argv[i];
    } else {
      Usage();
      return 2;
    }
  }
  if (output == nullptr) {
    Usage();
    return 2;
  }

  const bool to_stdout = std::strcmp(output, "-") == 0;
  std::FILE* f = to_stdout ? stdout : std::fopen(output, "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "gen_tile: cannot create %s: %s\n", output, std::strerror(errno));
    return 1;
  }
  std::setvbuf(f, nullptr, _IONBF, 0);  // the chunks are large already
  bool ok = true;
  const uint64_t bytes = qrs::bench::WriteTile(opt, [&](const char* data, size_t size) {
    if (ok && std::fwrite(data, 1, size, f) != size) ok = false;
  });
  if (!to_stdout && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "gen_tile: cannot write %s: %s\n", output, std::strerror(errno));
    return 1;
  }

  const int n = opt.n;
  std::fprintf(stderr,
               "gen_tile: %s: %d x %d points, %llu bytes, x %.2f..%.2f, y %.2f..%.2f, spacing %.2f\n", output,
               n, n, static_cast<unsigned long long>(bytes),
               static_cast<double>(qrs::bench::EastingOf(0)) / 100.0,
               static_cast<double>(qrs::bench::EastingOf(n - 1)) / 100.0,
               static_cast<double>(qrs::bench::NorthingOf(n, n - 1)) / 100.0,
               static_cast<double>(qrs::bench::NorthingOf(n, 0)) / 100.0,
               static_cast<double>(qrs::bench::kSpacing) / 100.0);
  return 0;
}
