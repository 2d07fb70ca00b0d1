#include "points/number_scan.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qrs {
namespace {

struct GrammarCase {
  const char* text;
  ScanCode code;
  double value;   // when kOk
  size_t length;  // bytes taken when kOk
};

TEST(NumberScan, Grammar) {
  const GrammarCase cases[] = {
      {"512345.67", ScanCode::kOk, 512345.67, 9},
      {"-12", ScanCode::kOk, -12.0, 3},
      {"+7.5", ScanCode::kOk, 7.5, 4},
      {".5", ScanCode::kOk, 0.5, 2},
      {"5.", ScanCode::kOk, 5.0, 2},
      {"1.5e3", ScanCode::kOk, 1500.0, 5},
      {"1.5E-3", ScanCode::kOk, 0.0015, 6},
      {"2e+2", ScanCode::kOk, 200.0, 4},
      {"1.5-2.0", ScanCode::kOk, 1.5, 3},      // the grammar ends the first number
      {"1.5.3", ScanCode::kOk, 1.5, 3},        // at most one point
      {"3e", ScanCode::kOk, 3.0, 1},           // an exponent needs digits
      {"3e+x", ScanCode::kOk, 3.0, 1},
      {"12\r34", ScanCode::kOk, 1234.0, 5},    // a carriage return is dropped
      {"1\r.\r5\r", ScanCode::kOk, 1.5, 5},
      {"7\r\n", ScanCode::kOk, 7.0, 1},
      {"00000000000000000000001.25", ScanCode::kOk, 1.25, 26},
      {"1e-400", ScanCode::kOk, 0.0, 6},       // too small: zero
      {"-1e-400", ScanCode::kOk, -0.0, 7},
      {"4.9e-324", ScanCode::kOk, 4.9e-324, 8},
      {"1e999", ScanCode::kOutOfRange, 0, 0},
      {"-1e309", ScanCode::kOutOfRange, 0, 0},
      {"X,Y,Z", ScanCode::kNotNumber, 0, 0},
      {",5", ScanCode::kNotNumber, 0, 0},
      {"inf", ScanCode::kNotNumber, 0, 0},
      {"-INF", ScanCode::kNotNumber, 0, 0},
      {"nan", ScanCode::kNotNumber, 0, 0},
      {"+NAN", ScanCode::kNotNumber, 0, 0},
      {"-", ScanCode::kNotNumber, 0, 0},
      {"+.", ScanCode::kNotNumber, 0, 0},
      {".e5", ScanCode::kNotNumber, 0, 0},
      {"0x1p3", ScanCode::kOk, 0.0, 1},        // no hexadecimal: 0, then "x1p3"
  };
  for (const GrammarCase& c : cases) {
    SCOPED_TRACE(c.text);
    const char* first = c.text;
    const char* last = first + std::strlen(first);
    double v = -99.0;
    NumberScan r = ParseNumber(first, last, &v);
    ASSERT_EQ(r.code, c.code);
    if (c.code == ScanCode::kOk) {
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(std::signbit(v), std::signbit(c.value));
      EXPECT_EQ(static_cast<size_t>(r.ptr - first), c.length);
    } else {
      EXPECT_EQ(r.ptr, first);
    }
  }
}

TEST(NumberScan, ScanNumbersSplitsWhereTheGrammarDoes) {
  std::string text = "  1.5-2.0\t3e2\r\n\r\n4 5\v6\f7 ";
  std::vector<double> got;
  RangeScan r = ScanNumbers(text.data(), text.data() + text.size(),
                            [&](double v, const char*) { got.push_back(v); });
  EXPECT_EQ(r.code, ScanCode::kOk);
  EXPECT_EQ(got, (std::vector<double>{1.5, -2.0, 300.0, 4, 5, 6, 7}));

  text = "1 2 3\n4 5 6,7";
  got.clear();
  r = ScanNumbers(text.data(), text.data() + text.size(), [&](double v, const char*) { got.push_back(v); });
  EXPECT_EQ(r.code, ScanCode::kNotNumber);
  EXPECT_EQ(r.stop - text.data(), 11);  // at ",7"
  EXPECT_EQ(got.size(), 6u);
}

// The fast path must give exactly what the correctly rounded conversion of
// the same text gives, on texts of every shape.
TEST(NumberScan, FastPathMatchesFromChars) {
  std::mt19937_64 rng(20261218);
  auto digits = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
  };
  for (int iter = 0; iter < 300000; ++iter) {
    std::string t;
    if (rng() % 4 == 0) t += '-';
    switch (iter % 6) {
      case 0:  // survey values: two decimals
        t += std::to_string(rng() % 10000000) + "." + digits(2);
        break;
      case 1:  // long digit strings around the 19-digit and 2^53 limits
        t += digits(1 + static_cast<int>(rng() % 25)) + "." + digits(static_cast<int>(rng() % 25));
        break;
      case 2: {  // halfway cases: the shortest text of a double, one digit more
        double d = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 80) - 40);
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
        t += std::string(buf, r.ptr);
        if (t.find('.') == std::string::npos) t += '.';
        t += '5';
        break;
      }
      case 3:  // exponents
        t += digits(1 + static_cast<int>(rng() % 6)) + "e" + std::to_string(static_cast<int>(rng() % 80) - 40);
        break;
      case 4:  // many decimals
        t += "0." + digits(static_cast<int>(rng() % 30));
        break;
      default:  // integers near 2^53
        t += std::to_string((uint64_t{1} << 53) - 50 + rng() % 100);
        break;
    }
    std::string text = t + " ";
    double fast = 0, exact = 0;
    NumberScan a = ParseNumber(text.data(), text.data() + text.size(), &fast);
    NumberScan b = ParseNumberGeneral(text.data(), text.data() + text.size(), &exact);
    ASSERT_EQ(a.code, b.code) << text;
    if (a.code != ScanCode::kOk) continue;
    ASSERT_EQ(a.ptr, b.ptr) << text;
    ASSERT_EQ(std::memcmp(&fast, &exact, sizeof fast), 0) << text;
    // And the general path is std::from_chars itself on the number's text.
    std::string plain(static_cast<const char*>(text.data()), a.ptr);
    double ref = 0;
    std::from_chars(plain.data(), plain.data() + plain.size(), ref);
    ASSERT_EQ(std::memcmp(&exact, &ref, sizeof ref), 0) << text;
  }
}

// What the scanner must give for a text: every number in order, each read
// from where the one before ended by the general path alone.
struct Reading {
  std::vector<double> values;
  std::vector<size_t> starts;
  std::vector<DecimalForm> forms;  // as ReadNumber gives them from each start
  ScanCode code = ScanCode::kOk;
  size_t stop = 0;
};

Reading ReadOneByOne(const std::string& text) {
  Reading want;
  const char* first = text.data();
  const char* last = first + text.size();
  const char* p = first;
  for (;;) {
    while (p < last && (IsSpace(*p) || *p == '\r')) ++p;
    if (p == last) break;
    double v = 0;
    NumberScan r = ParseNumberGeneral(p, last, &v);
    if (r.code != ScanCode::kOk) {
      want.code = r.code;
      break;
    }
    want.values.push_back(v);
    want.starts.push_back(static_cast<size_t>(p - first));
    DecimalForm form;
    double unused = 0;
    EXPECT_EQ(ReadNumber(p, last, &form, &unused).ptr, r.ptr);
    want.forms.push_back(form);
    p = r.ptr;
  }
  want.stop = static_cast<size_t>(p - first);
  return want;
}

// Survey text in blocks of 64 bytes, read from the blocks' masks where
// they allow it: the same numbers as one after the other, with rare bytes
// (carriage returns, plus signs, exponents, second points, lone signs, long
// digit runs, bad text) on every side of the blocks' edges, through a sink
// of values and one of decimal forms.
TEST(NumberScan, BlocksReadTheNumbersOneByOneReads) {
  std::mt19937_64 rng(20261218);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
  auto digits = [&](int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d += static_cast<char>('0' + pick(10));
    return d;
  };
  const char* const kOdd[] = {"\r", "\r\r", "+", "e5", "E-2", ".", "-", "..", "1.2.3", "5-3", "0000000001",
                              "\t", "\v\f", "12345678.1", "1.12345678", ",", "x", "inf",
                              // a run longer than a block
                              "7777777777777777777777777777777777777777777777777777777777777777777777.5"};
  for (int iter = 0; iter < 4000; ++iter) {
    std::string text;
    const int records = 1 + pick(40);
    const int rarity = iter % 4 == 0 ? 0 : 2 + pick(60);  // a quarter without rare bytes
    for (int k = 0; k < records * 3; ++k) {
      if (pick(5) == 0) text += '-';
      text += digits(1 + pick(7));
      if (pick(8) != 0) text += "." + digits(pick(iter % 2 == 0 ? 4 : 8));  // up to 7 + 7 digits
      if (rarity != 0 && pick(rarity) == 0) text += kOdd[pick(static_cast<int>(std::size(kOdd)))];
      text += k % 3 == 2 ? (pick(3) == 0 ? "\r\n" : "\n") : (pick(6) == 0 ? "  " : " ");
    }
    if (pick(2) == 0) text.pop_back();  // the data may end in a number
    SCOPED_TRACE(text);
    const Reading want = ReadOneByOne(text);
    const char* first = text.data();
    const char* last = first + text.size();

    Reading got;
    RangeScan r = ScanNumbers(first, last, [&](double v, const char* at) {
      got.values.push_back(v);
      got.starts.push_back(static_cast<size_t>(at - first));
    });
    ASSERT_EQ(r.code, want.code);
    if (r.code != ScanCode::kOk) {
      ASSERT_EQ(static_cast<size_t>(r.stop - first), want.stop);
    }
    ASSERT_EQ(got.starts, want.starts);
    ASSERT_EQ(got.values.size(), want.values.size());
    for (size_t i = 0; i < got.values.size(); ++i)
      ASSERT_EQ(std::memcmp(&got.values[i], &want.values[i], sizeof(double)), 0) << "number " << i;

    // Decimal forms, through each classification this build has.
    auto check_forms = [&](auto bytes, const char* what) {
      SCOPED_TRACE(what);
      using Bytes = decltype(bytes);
      got = Reading{};
      r = ScanNumbers<Bytes>(first, last, [&](const DecimalForm& form, double v, const char* at) {
        got.values.push_back(form.decimals >= 0 ? form.Value() : v);
        got.starts.push_back(static_cast<size_t>(at - first));
        got.forms.push_back(form);
      });
      ASSERT_EQ(r.code, want.code);
      if (r.code != ScanCode::kOk) {
        ASSERT_EQ(static_cast<size_t>(r.stop - first), want.stop);
      }
      ASSERT_EQ(got.starts, want.starts);
      for (size_t i = 0; i < got.values.size(); ++i) {
        ASSERT_EQ(std::memcmp(&got.values[i], &want.values[i], sizeof(double)), 0) << "number " << i;
        // The same form, so that a sink that keeps the digits keeps the same.
        const DecimalForm& a = got.forms[i];
        const DecimalForm& b = want.forms[i];
        ASSERT_EQ(a.decimals, b.decimals) << "number " << i;
        if (a.decimals >= 0) {
          ASSERT_EQ(a.digits, b.digits) << "number " << i;
          ASSERT_EQ(a.negative, b.negative) << "number " << i;
        }
      }
    };
    check_forms(BaselineBytes{}, "baseline");
#ifdef QRS_BYTE_CLASSES_AVX2
    if (CpuHasAvx2()) check_forms(Avx2Bytes{}, "AVX2");
#endif
    if (testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace qrs
