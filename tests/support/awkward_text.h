// Point file text with the shapes a reader must survive: records across
// lines, CR LF, stray carriage returns inside numbers, duplicates and
// exponents.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace qrs::test_support {

// `records` records from a generator seeded with `seed`.
inline std::string AwkwardText(int records, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string t;
  for (int k = 0; k < records; ++k) {
    double x = 500000 + 5.0 * static_cast<double>(rng() % 60);
    double y = 4100000 + 5.0 * static_cast<double>(rng() % 40);
    char z[32];
    std::snprintf(z, sizeof z, "%.2f", static_cast<double>(rng() % 200000) / 100.0 - 100.0);
    const char* seps[] = {" ", "\t", "\r\n", "\n", "  \n "};
    t += std::to_string(static_cast<int64_t>(x)) + seps[rng() % 5];
    std::string ys = std::to_string(static_cast<int64_t>(y));
    if (rng() % 50 == 0) ys = ys.substr(0, 3) + '\r' + ys.substr(3);  // dropped, never a separator
    t += ys + seps[rng() % 5];
    t += (rng() % 20 == 0 ? std::string(z) + "e0" : std::string(z)) + seps[rng() % 5];
  }
  return t;
}

}  // namespace qrs::test_support
