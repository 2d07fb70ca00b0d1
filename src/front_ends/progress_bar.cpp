/*
 * Draws a file's progress on one line of a stream, each redraw starting with a carriage return so
 * that it overwrites the last. Start must come before the calls of Reached for a pass, as it sets
 * the size and the clock from which the share, speed and time left are worked out. End moves on to
 * a new line.
 */
#include "front_ends/progress_bar.h"

#include <algorithm>

#include "base/text_format.h"

namespace qrs {

namespace {

constexpr int kBarWidth = 24;

// "[####    ] 50%": `share` of the bar's width filled.
std::string Bar(double share) {
  const int done = static_cast<int>(share * kBarWidth);
  std::string bar = "[";
  bar.append(static_cast<size_t>(done), '#');
  bar.append(static_cast<size_t>(kBarWidth - done), ' ');
  bar += "] " + std::to_string(static_cast<int>(share * 100)) + "%";
  return bar;
}

}  // namespace

void ProgressBar::Start(int pass, int64_t file_bytes) {
  pass_ = pass;
  file_bytes_ = file_bytes;
  start_ = std::chrono::steady_clock::now();
  Reached(0, 0);
}

void ProgressBar::Reached(int64_t records, int64_t bytes) {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string line = "\r" + label_ + "  pass " + std::to_string(pass_) + "/2  ";
  double share = 0;
  if (file_bytes_ > 0) {
    // Capped at 1, or Bar would cast a negative number of blanks to size_t and ask for a huge
    // string.
    share = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(file_bytes_));
    line += Bar(share);
  } else {
    line += FormatD(bytes >> 20) + " MiB of text";
  }
  if (seconds > 0.2 && records > 0) {
    line += "  " + FormatD(static_cast<int64_t>(static_cast<double>(records) / seconds)) + " records/s";
    // Assumes a steady pace: 10 s at a share of 0.25 leaves 10 * 0.75 / 0.25 = 30 s.
    if (share > 0) line += "  " + FormatD(static_cast<int64_t>(seconds * (1 - share) / share + 0.5)) + " s left";
  }
  // Blanks wipe the tail of a slightly longer line drawn before.
  line += "   ";
  err_ << line << std::flush;
}

void ProgressBar::StepReached(const char* step, double share) {
  err_ << "\r" << label_ << "  " << step << "  " << Bar(share) << "                              " << std::flush;
}

void ProgressBar::End() { err_ << "\n" << std::flush; }

}  // namespace qrs
