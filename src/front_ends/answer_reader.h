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

class AnswerReader {
 public:
  enum class Got { kValue, kNotNumber, kEnd };

  // `flush` (may be null) is flushed before every read, so that a prompt is
  // on screen before its answer is awaited.
  AnswerReader(std::istream& in, std::ostream* flush);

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
  bool SkipSpace();  // false at the end of the input

  std::istream& in_;
  std::ostream* flush_;
  std::string given_back_;  // characters returned to the input, last first
};

}  // namespace qrs
