#include "points/kept_numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <cstdint>
#include <string>
#include <vector>

#include "points/number_scan.h"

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

// The number as the point file scanner reads it, with its decimal form
// when its fast path did.
double Scanned(const std::string& text, DecimalForm* form) {
  std::string padded = text + std::string(32, ' ');  // the fast path reads ahead
  double v = 0;
  NumberScan r = ReadNumber(padded.data(), padded.data() + padded.size(), form, &v);
  EXPECT_EQ(r.code, ScanCode::kOk) << text;
  return form->decimals >= 0 ? form->Value() : v;
}

// Every number comes back bit for bit, in order; the compact form is kept
// as long as it gives them back, and the segment turns to doubles at the
// first number it would not. Numbers added through appenders (two in turn,
// the second on numbers already kept, with less room reserved than they
// need) give the same as added one by one.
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
    KeptNumbers kept, kept_from_text, appended;
    kept.Reserve(4);  // fewer than added: the steps grow
    appended.Reserve(2);
    for (size_t half = 0; half < 2; ++half) {
      KeptNumbers::Appender appender(appended);
      const size_t mid = c.texts.size() / 2;
      for (size_t n = half == 0 ? 0 : mid; n < (half == 0 ? mid : c.texts.size()); ++n) {
        const std::string& t = c.texts[n];
        want.push_back(Parsed(t));
        kept.Add(want.back());
        DecimalForm form;
        double v = Scanned(t, &form);
        EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(want.back())) << t;
        int64_t m = 0;
        if (KeptNumbers::ThousandthsOf(form, &m)) {
          kept_from_text.AddThousandths(m);
          appender.AddThousandths(m);
        } else {
          kept_from_text.Add(v);
          appender.Add(v);
        }
      }
    }
    for (const KeptNumbers* k : {&kept, &kept_from_text, &appended}) {
      EXPECT_EQ(k->compact(), c.compact);
      EXPECT_EQ(k->size(), want.size());
      EXPECT_EQ(k->bytes(), want.size() * (c.compact ? 4 : 8));
      std::vector<double> got = KeptBack(*k);
      ASSERT_EQ(got.size(), want.size());
      for (size_t n = 0; n < want.size(); ++n)
        EXPECT_EQ(std::bit_cast<uint64_t>(got[n]), std::bit_cast<uint64_t>(want[n])) << c.texts[n];
    }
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

// The bounds of each column are what comparing the numbers in order gives,
// bit for bit (the first zero of a column stays, whatever its sign), for
// segments kept compact and as doubles, of every length up to a dozen
// records (the compact steps are taken four records at a time).
TEST(KeptNumbers, BoundsAreWhatComparingInOrderGives) {
  std::mt19937 rng(5);
  const double kValues[] = {0.0, -0.0, 500000.25, 499999.5, -12.125, 4100000.0, 1054.59, 0.001, -0.001, 0.12345};
  for (int iter = 0; iter < 3000; ++iter) {
    KeptNumbers kept;
    std::vector<double> added;
    const size_t n = rng() % 40;
    const bool doubles_allowed = iter % 2 == 0;
    while (added.size() < n) {
      double v = kValues[rng() % std::size(kValues)];
      if (!doubles_allowed && (std::signbit(v) && v == 0.0)) continue;
      if (!doubles_allowed && v == 0.12345) continue;
      added.push_back(v);
      kept.Add(v);
    }
    double want_lo[3], want_hi[3], lo[3], hi[3];
    for (int c = 0; c < 3; ++c) {
      want_lo[c] = lo[c] = std::numeric_limits<double>::infinity();
      want_hi[c] = hi[c] = -std::numeric_limits<double>::infinity();
    }
    for (size_t k = 0; k < added.size(); ++k) {
      if (added[k] < want_lo[k % 3]) want_lo[k % 3] = added[k];
      if (added[k] > want_hi[k % 3]) want_hi[k % 3] = added[k];
    }
    kept.Bounds(lo, hi);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(std::bit_cast<uint64_t>(lo[c]), std::bit_cast<uint64_t>(want_lo[c])) << "column " << c << " iter " << iter;
      EXPECT_EQ(std::bit_cast<uint64_t>(hi[c]), std::bit_cast<uint64_t>(want_hi[c])) << "column " << c << " iter " << iter;
    }
    if (testing::Test::HasFailure()) return;
  }
}

// The lanes' extremes are the same on the vector path and the portable
// one, over steps of every size (the ends of the 32-bit range among them)
// and from extremes already found.
TEST(KeptNumbers, LaneExtremesAreTheSameOnEveryPath) {
  std::mt19937 rng(9);
  for (int iter = 0; iter < 500; ++iter) {
    const size_t groups = rng() % 9;
    std::vector<int32_t> steps(groups * 12);
    for (int32_t& v : steps) {
      const uint32_t pick = rng() % 8;
      v = pick == 0 ? INT32_MIN : pick == 1 ? INT32_MAX : static_cast<int32_t>(rng()) >> (rng() % 31);
    }
    int32_t least[12], most[12], want_least[12], want_most[12];
    for (int t = 0; t < 12; ++t) {
      least[t] = want_least[t] = iter % 2 == 0 ? INT32_MAX : static_cast<int32_t>(rng());
      most[t] = want_most[t] = iter % 2 == 0 ? INT32_MIN : static_cast<int32_t>(rng());
    }
    kept_detail::LaneExtremes(steps.data(), groups, least, most);
    kept_detail::LaneExtremesPortable(steps.data(), groups, want_least, want_most);
    for (int t = 0; t < 12; ++t) {
      ASSERT_EQ(least[t], want_least[t]) << "lane " << t << " iter " << iter;
      ASSERT_EQ(most[t], want_most[t]) << "lane " << t << " iter " << iter;
    }
  }
}

// As records, the numbers come in the order ForEach gives them: the lead
// ones first, then threes, then what is left, for every count and lead, in
// both forms.
TEST(KeptNumbers, RecordsAreTheNumbersInOrder) {
  for (bool compact : {true, false}) {
    for (size_t n = 0; n <= 8; ++n) {
      for (size_t lead = 0; lead <= 2; ++lead) {
        KeptNumbers kept;
        for (size_t k = 0; k < n; ++k) kept.Add(500000.0 + 1000.0 * static_cast<double>(k % 3) + 0.25 * static_cast<double>(k));
        if (!compact) kept.Add(0.12345);  // turns the segment to doubles
        ASSERT_EQ(kept.compact(), compact);
        const std::vector<double> want = KeptBack(kept);
        std::vector<double> got;
        size_t leads = 0, records = 0, tails = 0;
        kept.ForEachRecord(
            lead,
            [&](double v) {
              EXPECT_EQ(records + tails, 0u) << "a lead number after a record";
              ++leads;
              got.push_back(v);
            },
            [&](double x, double y, double z) {
              EXPECT_EQ(tails, 0u) << "a record after the tail";
              ++records;
              got.insert(got.end(), {x, y, z});
            },
            [&](double v) {
              ++tails;
              got.push_back(v);
            });
        SCOPED_TRACE("n " + std::to_string(kept.size()) + " lead " + std::to_string(lead));
        EXPECT_EQ(got, want);
        EXPECT_EQ(leads, std::min(lead, want.size()));
        EXPECT_EQ(records, (want.size() - leads) / 3);
        EXPECT_EQ(tails, (want.size() - leads) % 3);
      }
    }
  }
}

}  // namespace
}  // namespace qrs
