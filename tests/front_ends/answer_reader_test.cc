#include "front_ends/answer_reader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qrs {
namespace {

using Got = AnswerReader::Got;

// Reads each case's input with `read`, then the next word, and checks both.
template <class Cases, class T>
void CheckReads(const Cases& cases, Got (AnswerReader::*read)(T*)) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    AnswerReader r(in, nullptr);
    T v{};
    // A failed ASSERT leaves this function at once, so the later cases of the table are not tried.
    ASSERT_EQ((r.*read)(&v), c.got);
    // The value is compared only after kValue; the 0 in the other rows is a filler.
    if (c.got == Got::kValue) {
      EXPECT_EQ(v, c.value);
    }
    std::string w;
    // A null next_word means that nothing is checked about the rest, not that the input must be at
    // its end.
    if (c.next_word != nullptr) {
      ASSERT_TRUE(r.ReadWord(&w));
      EXPECT_EQ(w, c.next_word);
    }
  }
}

TEST(AnswerReader, WordsSkipBlankLines) {
  // The CR of a CR LF must count as white space, or the second word would come back as "tile07\r".
  // The last word has no line end after it and is still a word; only the read after it fails.
  std::istringstream in("\n\n  survey1 tile07\r\n\tdem07");
  AnswerReader r(in, nullptr);
  std::string w;
  ASSERT_TRUE(r.ReadWord(&w));
  EXPECT_EQ(w, "survey1");
  ASSERT_TRUE(r.ReadWord(&w));
  EXPECT_EQ(w, "tile07");
  ASSERT_TRUE(r.ReadWord(&w));
  EXPECT_EQ(w, "dem07");
  EXPECT_FALSE(r.ReadWord(&w));
}

TEST(AnswerReader, WholeNumbers) {
  struct Case {
    const char* input;
    Got got;
    int32_t value;
    const char* next_word;  // what the next word read is
  };
  // A sign must touch its digits, so "- 5" is no number. The smallest value is spelled -2147483647
  // - 1 because 2147483648 does not fit an int, and a minus before it would negate a wider type.
  const Case cases[] = {
      {"2\nx", Got::kValue, 2, "x"},
      {"  -7 y", Got::kValue, -7, "y"},
      {"+3", Got::kValue, 3, nullptr},
      {"2.5\n", Got::kValue, 2, ".5"},        // the rest stays for the next question
      {"12abc", Got::kValue, 12, "abc"},
      {"2147483647 z", Got::kValue, 2147483647, "z"},
      {"-2147483648 z", Got::kValue, -2147483647 - 1, "z"},
      {"2147483648 z\nnext", Got::kNotNumber, 0, "next"},  // too large: line dropped
      {"99999999999999999999\nnext", Got::kNotNumber, 0, "next"},
      {"x y\nnext", Got::kNotNumber, 0, "next"},
      {"- 5\nnext", Got::kNotNumber, 0, "next"},
      {"", Got::kEnd, 0, nullptr},
      {" \n\t", Got::kEnd, 0, nullptr},
  };
  CheckReads(cases, &AnswerReader::ReadInt);
}

TEST(AnswerReader, DecimalNumbers) {
  struct Case {
    const char* input;
    Got got;
    double value;
    const char* next_word;
  };
  // The values are exact in binary, so they can be compared for equality. "1e999" is beyond the
  // range of a double and counts as no number, which drops the 8 after it as well.
  const Case cases[] = {
      {"2.5\n", Got::kValue, 2.5, nullptr},
      {"-2.75 1", Got::kValue, -2.75, "1"},
      {"15.75e0", Got::kValue, 15.75, nullptr},
      {"1.5e+x", Got::kValue, 1.5, "e+x"},  // what the number does not use stays
      {"3-4", Got::kValue, 3.0, "-4"},
      {"0.5m\n", Got::kValue, 0.5, "m"},
      {"abc\n7", Got::kNotNumber, 0, "7"},
      {"inf\n7", Got::kNotNumber, 0, "7"},
      {"1e999 8\n7", Got::kNotNumber, 0, "7"},
      {"", Got::kEnd, 0, nullptr},
  };
  CheckReads(cases, &AnswerReader::ReadDouble);
}

// An answer cannot grow without bound: a word stops one byte past the
// limit, so the caller sees it is too long, and a number that long is no
// number.
TEST(AnswerReader, AnswersAreBounded) {
  const std::string endless(3 * kMaxAnswerBytes, '5');
  std::istringstream words(endless);
  AnswerReader r(words, nullptr);
  std::string w;
  ASSERT_TRUE(r.ReadWord(&w));
  EXPECT_EQ(w.size(), kMaxAnswerBytes + 1);

  // A word of exactly the limit comes back whole, so a size of kMaxAnswerBytes + 1 can only mean
  // one that was too long.
  std::istringstream exact(std::string(kMaxAnswerBytes, 'a') + " next");
  AnswerReader e(exact, nullptr);
  ASSERT_TRUE(e.ReadWord(&w));
  EXPECT_EQ(w.size(), kMaxAnswerBytes);

  std::istringstream number(endless + "\nnext");
  AnswerReader n(number, nullptr);
  double v = 0;
  EXPECT_EQ(n.ReadDouble(&v), Got::kNotNumber);
  ASSERT_TRUE(n.ReadWord(&w));
  EXPECT_EQ(w, "next");
}

TEST(AnswerReader, FlushesThePromptBeforeReading) {
  std::istringstream in("x");
  std::ostringstream prompt_seen;
  // Flushing an ostream calls sync() on its buffer, which logs the text held at that moment. Since
  // str() does not empty the buffer, a second flush would log the question again and fail the
  // comparison below.
  struct Probe : std::stringbuf {
    std::ostringstream* log;
    int sync() override {
      *log << "flushed:" << str();
      return 0;
    }
  } probe;
  probe.log = &prompt_seen;
  std::ostream out(&probe);
  AnswerReader r(in, &out);
  out << "Question ? ";
  std::string w;
  ASSERT_TRUE(r.ReadWord(&w));
  EXPECT_EQ(prompt_seen.str(), "flushed:Question ? ");
}

TEST(AnswerReader, WithALimitAnEndlessLineOrBlankRunIsNoAnswer) {
  const std::string endless[] = {std::string(kMaxWrongAnswers * kMaxAnswerBytes + 10, '\0'),
                                 std::string(kMaxWrongAnswers * kMaxAnswerBytes + 10, '\n')};
  for (const std::string& text : endless) {
    std::istringstream in(text + "2\n");
    AnswerReader r(in, nullptr, kMaxWrongAnswers);
    int32_t v = 0;
    Got got = r.ReadInt(&v);
    if (got == Got::kNotNumber) got = r.ReadInt(&v);  // the NULs: one wrong answer, then no more
    EXPECT_EQ(got, Got::kEnd);
    EXPECT_TRUE(r.Flooded());
    std::string w;
    EXPECT_FALSE(r.ReadWord(&w));
  }
  // Without a limit (a terminal), as long as it takes.
  for (const std::string& text : endless) {
    std::istringstream in(text + "\n2\n");
    AnswerReader r(in, nullptr);
    int32_t v = 0;
    Got got = r.ReadInt(&v);
    if (got == Got::kNotNumber) got = r.ReadInt(&v);
    ASSERT_EQ(got, Got::kValue);
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(r.Flooded());
  }
  // Each answer taken starts its budget afresh.
  std::istringstream in(std::string(kMaxAnswerBytes * 60, ' ') + "1 " + std::string(kMaxAnswerBytes * 60, ' ') + "2");
  AnswerReader r(in, nullptr, kMaxWrongAnswers);
  int32_t v = 0;
  ASSERT_EQ(r.ReadInt(&v), Got::kValue);
  r.AnswerTaken();
  ASSERT_EQ(r.ReadInt(&v), Got::kValue);
  EXPECT_EQ(v, 2);
}

}  // namespace
}  // namespace qrs
