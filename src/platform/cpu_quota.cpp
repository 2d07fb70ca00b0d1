// The texts of a CPU quota (cgroup v1 and v2), the whole cores a quota
// gives, and the most threads the cores take.
#include <charconv>

#include "platform/cores.h"
#include "platform/os_interface.h"

namespace qrs::platform {

bool ParseInteger(const std::string& text, int64_t* value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (begin < end && space(*begin)) ++begin;
  while (end > begin && space(end[-1])) --end;
  // Empty or blank text is refused here, leaving *value as it was.
  if (begin == end) return false;
  auto [ptr, ec] = std::from_chars(begin, end, *value);
  // The whole trimmed text must be one number: "100000\n" passes, while "12x" and a number too
  // large for int64_t fail.
  return ec == std::errc() && ptr == end;
}

// "max 100000", which sets no limit, gives false because "max" does not parse as a number.
bool ParseCpuMax(const std::string& text, int64_t* quota, int64_t* period) {
  size_t gap = text.find(' ');
  if (gap == std::string::npos) return false;
  return ParseInteger(text.substr(0, gap), quota) && ParseInteger(text.substr(gap + 1), period) &&
         QuotaCores(*quota, *period) > 0;
}

int QuotaCores(int64_t quota, int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  // Rounds up: 150000 / 100000 is 1 with 50000 left over, so 2 cores.
  int64_t cores = quota / period + (quota % period != 0 ? 1 : 0);
  // Capped before the cast, so that a huge quota cannot overflow int.
  return cores > (1 << 20) ? (1 << 20) : static_cast<int>(cores);
}

}  // namespace qrs::platform

int qrs::MostThreads() { return kThreadsPerCore * UsableCores(); }
