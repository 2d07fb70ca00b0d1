/*
 * Builds the text of the bar and writes it over one terminal line. Start sets the size, the time
 * and the byte count that Reached measures against, so it comes before the first Reached of a
 * pass. Reached and StepReached size the bar with BarWidth and end in Draw, which fits the label
 * in and keeps the line. Clear, Redraw and End then work from the line and the flag that Draw
 * left.
 */
#include "front_ends/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/text_format.h"

namespace qrs {

namespace {

constexpr int kBarWidth = 24;
constexpr int kNarrowestBar = 8;
constexpr size_t kShortestName = 12;
// How much of a new measure of the rate goes into the rate the time left
// is reckoned from: enough to follow a change within seconds, not so much
// that the time left jumps with each segment read.
constexpr double kSmoothing = 0.15;
constexpr double kRateInterval = 0.25;  // seconds between measures of the rate

// "[####    ] 50%": `share` of `width` filled.
std::string Bar(double share, int width) {
  // Both casts round down, so the bar is full and says 100% only at a share of 1: 0.99 of 24 fills
  // 23. The share has to lie within 0 to 1, or one of the two counts would be negative and wrap as
  // a size_t.
  const int done = static_cast<int>(share * width);
  std::string bar = "[";
  bar.append(static_cast<size_t>(done), '#');
  bar.append(static_cast<size_t>(width - done), ' ');
  bar += "] " + std::to_string(static_cast<int>(share * 100)) + "%";
  return bar;
}

}  // namespace

std::string FormatRate(double per_second) {
  char text[32];
  if (per_second < 10000) {
    std::snprintf(text, sizeof text, "%.0f", per_second);
  } else if (per_second < 1e6) {
    std::snprintf(text, sizeof text, "%.0f k", per_second / 1e3);
  } else if (per_second < 1e7) {
    std::snprintf(text, sizeof text, "%.1f M", per_second / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.0f M", per_second / 1e6);
  }
  return text;
}

std::string FormatSecondsLeft(double seconds) {
  // Rounded before the unit is chosen, so 59.6 gives "1 min 00 s" and not "60 s".
  const int64_t s = static_cast<int64_t>(std::max(0.0, seconds) + 0.5);
  char text[48];
  if (s < 60) {
    std::snprintf(text, sizeof text, "%d s", static_cast<int>(s));
  } else if (s < 3600) {
    std::snprintf(text, sizeof text, "%d min %02d s", static_cast<int>(s / 60), static_cast<int>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld h %02d min", static_cast<long long>(s / 3600),
                  static_cast<int>(s % 3600 / 60));
  }
  return text;
}

std::string ShortenMiddle(const std::string& name, size_t width) {
  if (name.size() <= width) return name;
  if (width <= 3) return name.substr(name.size() - width);
  // The tail gets the odd character: 12 letters a to l at width 8 keep 5, and give "ab...jkl".
  const size_t keep = width - 3, tail = (keep + 1) / 2;
  return name.substr(0, keep - tail) + "..." + name.substr(name.size() - tail);
}

// columns_ ends up at least 1, so columns_ - 1 can be cast to size_t in Draw and Clear. The stream
// is held by reference and must outlive the bar.
ProgressBar::ProgressBar(std::ostream& err, const std::string& label, int columns, std::function<double()> clock)
    : err_(err), label_(label), columns_(columns > 0 ? columns : 80), clock_(std::move(clock)),
      origin_(std::chrono::steady_clock::now()) {}

double ProgressBar::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
}

void ProgressBar::Start(int pass, int64_t file_bytes) {
  pass_ = pass;
  file_bytes_ = file_bytes;
  start_ = last_time_ = Now();
  last_bytes_ = 0;
  bytes_rate_ = 0;
  Reached(0, 0);
}

void ProgressBar::Reached(int64_t records, int64_t bytes) {
  const double now = Now(), seconds = now - start_;
  // When no bytes arrive the last measure stays where it is, so the next rate spans the stall too.
  // The wait also keeps the divisor above zero.
  if (now - last_time_ >= kRateInterval && bytes > last_bytes_) {
    const double rate = static_cast<double>(bytes - last_bytes_) / (now - last_time_);
    // The first measure is taken whole; after it, a rate of 100 followed by a measure of 200 moves
    // to 115.
    bytes_rate_ = bytes_rate_ == 0 ? rate : bytes_rate_ + kSmoothing * (rate - bytes_rate_);
    last_time_ = now;
    last_bytes_ = bytes;
  }
  std::string what = "pass " + std::to_string(pass_) + "/2  ";
  std::string tail;
  // Stays -1 when the size is unknown, which leaves out both the bar and the time left.
  double share = -1;
  if (file_bytes_ > 0) {
    share = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(file_bytes_));
  } else {
    what += FormatD(bytes >> 20) + " MiB of text";
  }
  // Records a second are averaged over the whole pass, unlike the smoothed byte rate behind the
  // time left.
  if (seconds > 0.2 && records > 0) {
    tail += "  " + FormatRate(static_cast<double>(records) / seconds) + " records/s";
    if (share > 0 && bytes_rate_ > 0)
      tail += "  " + FormatSecondsLeft(static_cast<double>(file_bytes_ - std::min(bytes, file_bytes_)) / bytes_rate_) +
              " left";
  }
  // A bar of width 0 is just its brackets and percentage, so its length is what the bar takes
  // besides its filling.
  if (share >= 0) what += Bar(share, BarWidth(what.size() + tail.size() + Bar(share, 0).size()));
  Draw(what + tail);
}

void ProgressBar::StepReached(const char* step, double share) {
  const std::string what = std::string(step) + "  ";
  Draw(what + Bar(share, BarWidth(what.size() + Bar(share, 0).size())));
}

int ProgressBar::BarWidth(size_t others) const {
  // The whole name first, the bar narrowed for it down to its narrowest;
  // past that the name is shortened (Draw).
  const int room = columns_ - 1 - static_cast<int>(label_.size() + 2 + others);
  return std::clamp(room, kNarrowestBar, kBarWidth);
}

void ProgressBar::Draw(const std::string& what) {
  // The last column stays free, since many terminals wrap after it and "\r" would then return to
  // the wrong line.
  const size_t room = static_cast<size_t>(columns_ - 1);
  const size_t for_name = room > what.size() + 2 ? room - what.size() - 2 : 0;
  // The name keeps 12 characters, or all of a shorter one, even when that makes the line too long;
  // the cut below then falls on the end of `what`.
  std::string line = ShortenMiddle(label_, std::max(for_name, std::min(label_.size(), kShortestName))) + "  " + what;
  if (line.size() > room) line.resize(room);
  // Spaces to the line's end: what an earlier, longer line left is gone.
  line.append(room - line.size(), ' ');
  shown_ = line;
  drawn_ = true;
  err_ << "\r" << line << std::flush;
}

void ProgressBar::Clear() {
  if (!drawn_) return;
  // shown_ is kept, which is what lets Redraw bring the line back.
  err_ << "\r" << std::string(static_cast<size_t>(columns_ - 1), ' ') << "\r" << std::flush;
  drawn_ = false;
}

void ProgressBar::Redraw() {
  if (shown_.empty()) return;
  drawn_ = true;
  err_ << "\r" << shown_ << std::flush;
}

void ProgressBar::End() {
  if (drawn_) err_ << "\n" << std::flush;
  drawn_ = false;
}

}  // namespace qrs
