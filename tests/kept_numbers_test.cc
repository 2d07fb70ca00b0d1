#include "kept_numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace qrs {
namespace {

std::vector<double> KeptBack(const KeptNumbers& kept) {
  std::vector<double> got;
  kept.ForEach([&](double v) { got.push_back(v); });
  return got;
}

double Parsed(const std::string& text) {
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// Every number comes back bit for bit, in order; the compact form is kept
// as long as it gives them back, and the segment turns to doubles at the
// first number it would not.
TEST(KeptNumbers, GivesBackTheVeryValuesInEitherForm) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    bool compact;
  } cases[] = {
      {"survey records", {"453210.25", "4512345.125", "612.5", "453215", "4512340.1", "-0.75", "453220.5"}, true},
      {"wide steps within a column", {"-1000000", "9000000", "0.001", "1000000", "7000000", "-0.001"}, true},
      {"four decimals", {"453210.25", "4512345.125", "612.5", "453215.0001", "4512340", "611"}, false},
      {"negative zero", {"453210", "4512345", "-0.0", "453215", "4512340", "0"}, false},
      {"a step beyond 32 bits", {"0", "1", "2", "2147484", "1", "2"}, false},
      {"beyond the exact range", {"1e300", "2", "3"}, false},
      {"tiny", {"1e-300", "2", "3"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> want;
    KeptNumbers kept;
    kept.Reserve(4);  // fewer than added: the steps grow
    for (const std::string& t : c.texts) {
      want.push_back(Parsed(t));
      kept.Add(want.back());
    }
    EXPECT_EQ(kept.compact(), c.compact);
    EXPECT_EQ(kept.size(), want.size());
    EXPECT_EQ(kept.bytes(), want.size() * (c.compact ? 4 : 8));
    std::vector<double> got = KeptBack(kept);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k)
      EXPECT_EQ(std::bit_cast<uint64_t>(got[k]), std::bit_cast<uint64_t>(want[k])) << c.texts[k];
  }
}

// A kept segment is reused for the next: Clear starts the compact form again.
TEST(KeptNumbers, ClearStartsAgainCompact) {
  KeptNumbers kept;
  kept.Add(0.12345);
  ASSERT_FALSE(kept.compact());
  kept.Clear();
  EXPECT_EQ(kept.size(), 0u);
  for (double v : {500000.5, 4100000.25, 12.125, 500005.0}) kept.Add(v);
  EXPECT_TRUE(kept.compact());
  EXPECT_EQ(KeptBack(kept), (std::vector<double>{500000.5, 4100000.25, 12.125, 500005.0}));
}

}  // namespace
}  // namespace qrs
