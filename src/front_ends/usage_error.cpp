/*
 * Finds the option name closest to a mistyped one by edit distance, falling back on a prefix that
 * only one name has, and builds the error text around it. An empty suggestion leaves out the "did
 * you mean" part.
 */
#include "front_ends/usage_error.h"

#include <algorithm>

#include "base/text_format.h"

namespace qrs {

namespace {

// Edits from a to b: insertions, deletions, changes and swaps of two
// neighbours (the optimal string alignment distance).
size_t Edits(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b, hence the
  // extra row and column for empty prefixes.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Without this a swap would cost two changes: "--unti" is one edit from "--unit".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string NearestOption(const std::string& given, const std::vector<std::string>& names) {
  const std::string word = given.substr(0, given.find('='));  // --unti=cm
  if (word.size() < 3 || word.size() > 64) return "";
  std::string best, only_prefix;
  // Starting at 3 with a strict comparison admits two edits at most, and the earlier of two
  // equally near names wins.
  size_t best_edits = 3, prefixes = 0;
  for (const std::string& name : names) {
    if (name.size() < 3) continue;  // -o, -j: too short to guess
    size_t e = Edits(word, name);
    if (e < best_edits) {
      best_edits = e;
      best = name;
    }
    if (name.starts_with(word)) {
      ++prefixes;
      only_prefix = name;
    }
  }
  if (!best.empty()) return best;
  // "--verb" is three edits from "--verbose", so only its prefix can find it; two names sharing
  // that prefix give "".
  return prefixes == 1 ? only_prefix : "";
}

std::string UsageErrorText(const std::string& fault, const std::string& nearest) {
  return "rastersmith: " + Shown(fault) + (nearest.empty() ? "" : "; did you mean " + nearest + "?") +
         "\nUsage: rastersmith [OPTIONS] FILE...\nRun with --help for more information.\n";
}

}  // namespace qrs
