/*
 * Reads words and numbers from a stream one character at a time, each after skipping white space.
 * Every character passes through Peek and Get, which serve the given-back text before the stream.
 * Skipped and discarded bytes share one count, and once it passes the limit each read ends as if
 * the input had.
 */
#include "front_ends/answer_reader.h"

#include <limits>

#include "points/number_scan.h"

namespace qrs {

namespace {

bool IsAnswerSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

AnswerReader::AnswerReader(std::istream& in, std::ostream* flush, int wrong_limit)
    : in_(in), flush_(flush), wrong_limit_(wrong_limit) {}

bool AnswerReader::Skipped() {
  // With a limit of 100 the budget is 409600 bytes, and the next one sets flooded_, which is not
  // cleared here.
  if (wrong_limit_ > 0 && ++skipped_ > int64_t{wrong_limit_} * static_cast<int64_t>(kMaxAnswerBytes))
    flooded_ = true;
  return !flooded_;
}

int AnswerReader::Peek() {
  // Used as a stack: if "1.5-2" is read as 1.5, it holds "2-", and '-' comes out first.
  if (!given_back_.empty()) return static_cast<unsigned char>(given_back_.back());
  return in_.peek();
}

int AnswerReader::Get() {
  if (!given_back_.empty()) {
    int c = static_cast<unsigned char>(given_back_.back());
    given_back_.pop_back();
    return c;
  }
  return in_.get();
}

bool AnswerReader::SkipSpace() {
  if (flush_ != nullptr) flush_->flush();
  for (;;) {
    if (flooded_) return false;
    int c = Peek();
    if (c == std::char_traits<char>::eof()) return false;
    if (!IsAnswerSpace(c)) return true;
    Get();
    // The result can be ignored because the loop tests flooded_ at its top.
    Skipped();
  }
}

void AnswerReader::DiscardLine() {
  for (;;) {
    int c = Get();
    // The newline is consumed but not counted.
    if (c == std::char_traits<char>::eof() || c == '\n' || !Skipped()) return;
  }
}

bool AnswerReader::ReadWord(std::string* word) {
  if (!SkipSpace()) return false;
  word->clear();
  // The bound lets in one byte over the limit, which is how a caller tells a word too long from
  // one that just fits.
  while (word->size() <= kMaxAnswerBytes) {
    int c = Peek();
    if (c == std::char_traits<char>::eof() || IsAnswerSpace(c)) break;
    *word += static_cast<char>(Get());
  }
  return true;
}

AnswerReader::Got AnswerReader::ReadInt(int32_t* value) {
  if (!SkipSpace()) return Got::kEnd;
  bool neg = false;
  int c = Peek();
  if (c == '+' || c == '-') {
    neg = c == '-';
    Get();
  }
  int64_t v = 0;
  bool digits = false;
  bool too_large = false;
  while (Peek() != std::char_traits<char>::eof() && IsDigit(static_cast<char>(Peek()))) {
    digits = true;
    v = v * 10 + (Get() - '0');
    // Holding v at 2^32 keeps the next v * 10 far from overflowing, however many digits follow;
    // the flag remembers the excess.
    if (v > int64_t{1} << 32) {
      too_large = true;
      v = int64_t{1} << 32;
    }
  }
  // The sign is applied in 64 bits before the range test, so -2147483648 is accepted while
  // 2147483648 is not.
  if (neg) v = -v;
  if (!digits || too_large || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max()) {
    DiscardLine();
    return Got::kNotNumber;
  }
  *value = static_cast<int32_t>(v);
  return Got::kValue;
}

AnswerReader::Got AnswerReader::ReadDouble(double* value) {
  if (!SkipSpace()) return Got::kEnd;
  // Take the longest text the grammar could use, then let the number
  // grammar decide; whatever it leaves goes back to the input.
  std::string text;
  while (text.size() <= kMaxAnswerBytes) {
    int c = Peek();
    if (c == std::char_traits<char>::eof() || IsAnswerSpace(c)) break;
    char ch = static_cast<char>(c);
    if (!(IsDigit(ch) || ch == '+' || ch == '-' || ch == '.' || ch == 'e' || ch == 'E')) break;
    text += static_cast<char>(Get());
  }
  // An answer starting with a letter leaves text empty, and its line is dropped so that the next
  // read does not meet it again.
  if (text.empty() || text.size() > kMaxAnswerBytes) {
    DiscardLine();
    return Got::kNotNumber;
  }
  NumberScan r = ParseNumber(text.data(), text.data() + text.size(), value);
  if (r.code != ScanCode::kOk) {
    DiscardLine();
    return Got::kNotNumber;
  }
  // Give back what follows the number, last character first.
  for (const char* p = text.data() + text.size(); p > r.ptr;) given_back_ += *--p;
  return Got::kValue;
}

}  // namespace qrs
