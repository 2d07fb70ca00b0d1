#include "points/text_points.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "points/memory_text.h"
#include "points/segment_errors.h"

namespace qrs {
namespace {

class Collect : public NumberPieces {
 public:
  void Take(const double* v, size_t n) override {
    values.insert(values.end(), v, v + n);
    ++pieces;
  }
  std::vector<double> values;
  int pieces = 0;
};

// The numbers of a segment of text, handed on a piece at a time, are those
// its scan reads, with the count and checksum its survey gives.
TEST(TextPoints, ReadGivesTheNumbersOfTheSurvey) {
  std::string text;
  std::vector<double> expected;
  for (int i = 0; i < 10000; ++i) {
    text += std::to_string(i) + ".25 -" + std::to_string(i) + " 1e2\n";
    expected.insert(expected.end(), {i + 0.25, -static_cast<double>(i), 100.0});
  }
  for (bool mapped : {false, true}) {
    MemoryText memory(text, mapped);
    const std::string name = "t.xyz";
    RecordFormat format;
    TextPoints points(memory, name, format);
    Segment s;
    points.Load(0, &s);
    ASSERT_EQ(s.status, Segment::Status::kOk);
    ASSERT_TRUE(s.last);
    Collect got;
    SegmentRead read;
    points.Read(s, got, &read);
    SegmentSurvey survey;
    points.Survey(s, nullptr, &survey);
    EXPECT_EQ(got.values, expected);
    EXPECT_GT(got.pieces, 1);
    EXPECT_EQ(read.code, ScanCode::kOk);
    EXPECT_EQ(read.count, 30000);
    EXPECT_EQ(read.count, survey.count);
    EXPECT_EQ(read.checksum, survey.checksum);
    EXPECT_EQ(read.checksum, points.Checksum(s));
  }
}

// A fault is told where it lies, in the words of the text's messages.
TEST(TextPoints, AFaultIsToldByItsLineAndText) {
  MemoryText memory("1 2 3\n4 x5 6\n");
  const std::string name = "t.xyz";
  RecordFormat format;
  TextPoints points(memory, name, format);
  Segment s;
  points.Load(0, &s);
  Collect got;
  SegmentRead read;
  points.Read(s, got, &read);
  EXPECT_EQ(read.code, ScanCode::kNotNumber);
  EXPECT_EQ(read.stop, 8);
  EXPECT_EQ(got.values, std::vector<double>({1, 2, 3, 4}));
  EXPECT_EQ(points.MessageAt(read.stop, ScanProblem(read.code), false), "t.xyz:2: not a number: \"x5\"");
}

}  // namespace
}  // namespace qrs
