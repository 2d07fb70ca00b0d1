// Answers typed at the console, read the way the dialogue reads them: a word,
// a whole number or a decimal number, each after any white space. What
// follows an answer on its line stays for the next question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace qrs {

// The longest answer taken: a word or number beyond it is not read on, so
// that standard input cannot fill the memory.
inline constexpr size_t kMaxAnswerBytes = 4096;

// When standard input is not a terminal, the dialogue stops after this many
// wrong answers in a row to one question, or this many times
// kMaxAnswerBytes bytes read for one answer without one (white space, or a
// line of a wrong answer), rather than ask for ever.
inline constexpr int kMaxWrongAnswers = 100;

class AnswerReader {
 public:
  enum class Got { kValue, kNotNumber, kEnd };

  // `flush` (may be null) is flushed before every read, so that a prompt is
  // on screen before its answer is awaited. `wrong_limit` (0: none) is the
  // number of wrong answers in a row after which the dialogue stops.
  AnswerReader(std::istream& in, std::ostream* flush, int wrong_limit = 0);

  int wrong_limit() const { return wrong_limit_; }
  // An answer was taken: the bytes read for the next one count from here.
  void AnswerTaken() { skipped_ = 0; }
  // True once more than wrong_limit() * kMaxAnswerBytes bytes were read
  // for one answer without one; every read then gives kEnd (false).
  bool Flooded() const { return flooded_; }

  // One word up to the next white space. False at the end of the input. A
  // word longer than kMaxAnswerBytes is read no further than one byte past
  // that, so the caller sees it is too long.
  bool ReadWord(std::string* word);
  // A 32-bit whole number: optional sign and digits; the next character
  // stays unread. kNotNumber when there is no digit or the value does not
  // fit; the rest of that input line is then discarded.
  Got ReadInt(int32_t* value);
  // A decimal number of the point-file grammar. kNotNumber (rest of the line
  // discarded) when the text is no number, longer than kMaxAnswerBytes, or
  // beyond the range of a double.
  Got ReadDouble(double* value);
  // Drops what is left of the current input line.
  void DiscardLine();

 private:
  int Peek();
  int Get();
  // Counts one byte skipped; false once the answer's budget is spent.
  bool Skipped();
  bool SkipSpace();  // false at the end of the input

  std::istream& in_;
  std::ostream* flush_;
  std::string given_back_;  // characters returned to the input, last first
  int wrong_limit_;
  int64_t skipped_ = 0;  // bytes skipped or discarded since the last answer taken
  bool flooded_ = false;
};

}  // namespace qrs
