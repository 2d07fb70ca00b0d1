#include "point_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "numeric.h"
#include "number_scan.h"
#include "text_format.h"

namespace qrs {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr size_t kMinRangeBytes = size_t{256} << 10;

// Reads the file in chunks that hold whole numbers only: each chunk ends at
// white space or at the end of the data, and what follows the last white
// space is kept for the next chunk. A Ctrl-Z byte ends the data.
class ChunkReader {
 public:
  explicit ChunkReader(InputFile& f) : f_(f), buf_(kChunkBytes) {}

  enum class Status { kChunk, kEnd, kReadError, kNoWhiteSpace };

  Status Next(const char** data, size_t* len, int64_t* offset, std::string* err) {
    offset_ += static_cast<int64_t>(handed_);
    if (carry_ > 0) std::memmove(buf_.data(), buf_.data() + handed_, carry_);
    size_t n = carry_;
    while (!end_ && n < buf_.size()) {
      size_t got = 0;
      if (!f_.Read(buf_.data() + n, buf_.size() - n, &got, err)) return Status::kReadError;
      if (got == 0) {
        end_ = true;
        break;
      }
      const void* z = std::memchr(buf_.data() + n, kCtrlZ, got);
      if (z != nullptr) {
        got = static_cast<size_t>(static_cast<const char*>(z) - (buf_.data() + n));
        end_ = true;
      }
      n += got;
    }
    size_t cut = n;
    if (!end_) {
      while (cut > 0 && !IsSpace(buf_[cut - 1])) --cut;
      if (cut == 0) {
        *offset = offset_;
        return Status::kNoWhiteSpace;
      }
    }
    handed_ = cut;
    carry_ = n - cut;
    *data = buf_.data();
    *len = cut;
    *offset = offset_;
    return cut == 0 ? Status::kEnd : Status::kChunk;
  }

 private:
  InputFile& f_;
  std::vector<char> buf_;
  size_t handed_ = 0;  // bytes of buf_ handed out by the last call
  size_t carry_ = 0;   // bytes after them, kept for the next chunk
  int64_t offset_ = 0; // file offset of buf_[0]
  bool end_ = false;
};

// Cuts [0, len) into at most `parts` ranges, each cut at a white-space byte.
std::vector<size_t> CutRanges(const char* d, size_t len, int parts) {
  size_t want = std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(parts), len / kMinRangeBytes));
  std::vector<size_t> cuts{0};
  for (size_t k = 1; k < want; ++k) {
    size_t at = std::max(len / want * k, cuts.back());
    while (at < len && !IsSpace(d[at])) ++at;
    cuts.push_back(at);
  }
  cuts.push_back(len);
  return cuts;
}

// Runs f(0) .. f(n - 1), each on a thread of its own where one can be had.
template <class F>
void RunParallel(size_t n, F& f) {
  std::vector<std::thread> pool;
  for (size_t i = 1; i < n; ++i) {
    try {
      pool.emplace_back([&f, i] { f(i); });
    } catch (...) {
      f(i);  // no thread to be had: do the work here
    }
  }
  f(0);
  for (std::thread& t : pool) t.join();
}

// "path:line: what: "text"", with the line and text read back from the
// file. `rest` shows everything from `offset` to the end of the data, with
// white space shortened to single blanks; otherwise one word is shown.
std::string ErrorAt(InputFile& f, const std::string& path, int64_t offset, const std::string& what,
                    bool rest) {
  std::string why;
  std::vector<char> buf(size_t{1} << 20);
  int64_t line = 1;
  int64_t pos = 0;
  size_t got = 0;
  bool ok = f.ReadAt(0, buf.data(), std::min<int64_t>(offset, static_cast<int64_t>(buf.size())), &got, &why);
  while (ok && got > 0 && pos < offset) {
    line += std::count(buf.data(), buf.data() + got, '\n');
    pos += static_cast<int64_t>(got);
    if (pos >= offset) break;
    ok = f.Read(buf.data(), static_cast<size_t>(std::min<int64_t>(offset - pos, static_cast<int64_t>(buf.size()))),
                &got, &why);
  }
  constexpr size_t kShown = 60;
  std::string text;
  if (f.ReadAt(offset, buf.data(), 4096, &got, &why)) {
    bool blank = false;
    for (size_t i = 0; i < got; ++i) {
      char ch = buf[i];
      if (ch == '\r') continue;
      if (ch == kCtrlZ) break;
      if (IsSpace(ch)) {
        if (!rest) break;
        blank = true;
        continue;
      }
      if (blank && !text.empty()) text += ' ';
      blank = false;
      if (text.size() >= kShown) {
        text += "...";
        break;
      }
      text += ch;
    }
  }
  return path + ":" + FormatD(line) + ": " + what + ": \"" + text + "\"";
}

const char* ScanProblem(ScanCode code) {
  return code == ScanCode::kOutOfRange ? "number beyond the range of a double" : "not a number";
}

std::string ReadError(const std::string& path, const std::string& why) {
  return path + ": cannot read the file: " + why;
}

std::string NoWhiteSpace(InputFile& f, const std::string& path, int64_t offset) {
  return ErrorAt(f, path, offset, "no white space in " + FormatD(kChunkBytes >> 20) + " MiB of text", false);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// What one range of the first pass found. Minima and maxima are kept by the
// place of a number within the range modulo 3; which of X, Y, Z that is
// follows from the count of numbers before the range.
struct RangeSurvey {
  int64_t count = 0;
  double lo[3] = {kInf, kInf, kInf};
  double hi[3] = {-kInf, -kInf, -kInf};
  const char* last_two[2] = {nullptr, nullptr};
  RangeScan scan{nullptr, ScanCode::kOk};
};

}  // namespace

void PrintProgress(std::ostream& out, int64_t done, int64_t now) {
  constexpr int64_t kStep = 100000;
  for (int64_t r = (done / kStep + 1) * kStep; r <= now; r += kStep)
    out << "\trecord " << r << "                \r    ";
}

bool SurveyExtent(Conversion& c, std::ostream& out, std::string* err) {
  std::string why;
  if (!c.f1.Rewind(&why)) {
    *err = ReadError(c.nomim1, why);
    return false;
  }
  ChunkReader reader(c.f1);
  double lo[3] = {kInf, kInf, kInf};
  double hi[3] = {-kInf, -kInf, -kInf};
  int64_t numbers = 0;
  int64_t last_two[2] = {-1, -1};  // file offsets of the last two numbers
  std::vector<RangeSurvey> ranges;
  c.ico = 0;
  for (;;) {
    const char* d = nullptr;
    size_t len = 0;
    int64_t base = 0;
    ChunkReader::Status st = reader.Next(&d, &len, &base, &why);
    if (st == ChunkReader::Status::kReadError) {
      *err = ReadError(c.nomim1, why);
      return false;
    }
    if (st == ChunkReader::Status::kNoWhiteSpace) {
      *err = NoWhiteSpace(c.f1, c.nomim1, base);
      return false;
    }
    if (st == ChunkReader::Status::kEnd) break;

    std::vector<size_t> cuts = CutRanges(d, len, c.threads);
    ranges.assign(cuts.size() - 1, RangeSurvey{});
    auto survey = [&](size_t k) {
      RangeSurvey& r = ranges[k];
      int cls = 0;
      r.scan = ScanNumbers(d + cuts[k], d + cuts[k + 1], [&r, &cls](double v, const char* at) {
        if (v < r.lo[cls]) r.lo[cls] = v;
        if (v > r.hi[cls]) r.hi[cls] = v;
        r.last_two[0] = r.last_two[1];
        r.last_two[1] = at;
        ++r.count;
        cls = cls == 2 ? 0 : cls + 1;
      });
    };
    RunParallel(ranges.size(), survey);

    for (const RangeSurvey& r : ranges) {
      int phase = static_cast<int>(numbers % 3);
      for (int cls = 0; cls < 3; ++cls) {
        int role = (phase + cls) % 3;
        if (r.lo[cls] < lo[role]) lo[role] = r.lo[cls];
        if (r.hi[cls] > hi[role]) hi[role] = r.hi[cls];
      }
      if (r.count >= 2) last_two[0] = base + (r.last_two[0] - d);
      if (r.count >= 1) {
        if (r.count == 1) last_two[0] = last_two[1];
        last_two[1] = base + (r.last_two[1] - d);
      }
      numbers += r.count;
      if (r.scan.code != ScanCode::kOk) {
        PrintProgress(out, c.ico, numbers / 3);
        c.ico = numbers / 3;
        *err = ErrorAt(c.f1, c.nomim1, base + (r.scan.stop - d), ScanProblem(r.scan.code), false);
        return false;
      }
    }
    PrintProgress(out, c.ico, numbers / 3);
    c.ico = numbers / 3;
  }
  if (numbers % 3 != 0) {
    int64_t at = numbers % 3 == 1 ? last_two[1] : last_two[0];
    *err = ErrorAt(c.f1, c.nomim1, at,
                   "incomplete record, " + FormatD(numbers % 3) + " of 3 numbers", true);
    return false;
  }
  if (numbers == 0) {
    *err = c.nomim1 + ": no record in the file";
    return false;
  }
  c.Xmin = lo[0];
  c.Xmax = hi[0];
  c.Ymin = lo[1];
  c.Ymax = hi[1];
  c.Zmin = lo[2];
  c.Zmax = hi[2];
  return true;
}

int32_t FindLine(const double* b, int32_t n, double y) {
  // b[0] >= b[1] >= ... >= b[n]; line i lies strictly between b[i] and b[i+1].
  double guess = (b[0] - y) * 0.2;
  if (guess >= 0.0 && guess < n) {
    auto i = static_cast<int32_t>(guess);
    if (y < b[i] && y > b[i + 1]) return i;
  }
  int32_t lo = 0, hi = n + 1;  // first bound that is not above y
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (b[mid] > y)
      lo = mid + 1;
    else
      hi = mid;
  }
  int32_t i = lo - 1;
  if (i < 0 || i >= n) return -1;
  return b[i + 1] < y ? i : -1;
}

int32_t FindColumn(const double* b, int32_t n, double x) {
  // b[0] <= b[1] <= ... <= b[n]; column j lies strictly between b[j] and b[j+1].
  double guess = (x - b[0]) * 0.2;
  if (guess >= 0.0 && guess < n) {
    auto j = static_cast<int32_t>(guess);
    if (x > b[j] && x < b[j + 1]) return j;
  }
  int32_t lo = 0, hi = n + 1;  // first bound that is not below x
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (b[mid] < x)
      lo = mid + 1;
    else
      hi = mid;
  }
  int32_t j = lo - 1;
  if (j < 0 || j >= n) return -1;
  return b[j + 1] > x ? j : -1;
}

namespace {

struct Placement {
  int32_t* cell;
  int32_t value;
};

// Places records into the grid, or counts them as placed nowhere. A record
// outside the extent of the first pass means the file has changed.
class Placer {
 public:
  explicit Placer(const Conversion& c) : c_(c) {}

  // False when the record lies outside the first pass's extent.
  bool Place(double x, double y, double z, std::vector<Placement>* out, int64_t* not_placed) const {
    if (!(x >= c_.Xmin && x <= c_.Xmax && y >= c_.Ymin && y <= c_.Ymax && z >= c_.Zmin && z <= c_.Zmax))
      return false;
    int32_t i = FindLine(c_.di_max, static_cast<int32_t>(c_.nb_lig), y);
    int32_t j = FindColumn(c_.dj_min, static_cast<int32_t>(c_.nb_col), x);
    if (i < 0 || j < 0) {
      ++*not_placed;
      return true;
    }
    int64_t v = 0;
    ScaleAltitude(z, c_.coef, &v);  // fits: Zmin and Zmax were checked
    out->push_back({&c_.itab[i][j], static_cast<int32_t>(v)});
    return true;
  }

 private:
  const Conversion& c_;
};

struct RangePlace {
  std::vector<double> numbers;
  RangeScan scan{nullptr, ScanCode::kOk};
  size_t lead = 0;     // numbers that finish a record begun before the range
  size_t records_end = 0;  // end of the range's own whole records
  std::vector<Placement> cells;
  int64_t not_placed = 0;
  bool outside = false;  // a record outside the first pass's extent
};

}  // namespace

bool PlaceRecords(Conversion& c, int64_t expected, std::ostream& out, std::string* err) {
  const std::string changed = c.nomim1 + ": the input file changed during the conversion";
  std::string why;
  if (!c.f1.Rewind(&why)) {
    *err = ReadError(c.nomim1, why);
    return false;
  }
  ChunkReader reader(c.f1);
  Placer placer(c);
  std::vector<RangePlace> ranges;
  int64_t numbers = 0;
  double pending[3] = {0.0, 0.0, 0.0};
  size_t npending = 0;
  c.ico = 0;
  c.not_placed = 0;
  std::vector<Placement> one;
  for (;;) {
    const char* d = nullptr;
    size_t len = 0;
    int64_t base = 0;
    ChunkReader::Status st = reader.Next(&d, &len, &base, &why);
    if (st == ChunkReader::Status::kReadError) {
      *err = ReadError(c.nomim1, why);
      return false;
    }
    if (st == ChunkReader::Status::kNoWhiteSpace) {
      *err = changed + " (" + NoWhiteSpace(c.f1, c.nomim1, base) + ")";
      return false;
    }
    if (st == ChunkReader::Status::kEnd) break;

    std::vector<size_t> cuts = CutRanges(d, len, c.threads);
    ranges.resize(cuts.size() - 1);
    auto parse = [&](size_t k) {
      RangePlace& r = ranges[k];
      r.numbers.clear();
      r.scan = ScanNumbers(d + cuts[k], d + cuts[k + 1], [&r](double v, const char*) { r.numbers.push_back(v); });
    };
    RunParallel(ranges.size(), parse);

    int64_t start = numbers;
    for (size_t k = 0; k < ranges.size(); ++k) {
      RangePlace& r = ranges[k];
      if (r.scan.code != ScanCode::kOk) {
        *err = changed + " (" + ErrorAt(c.f1, c.nomim1, base + (r.scan.stop - d), ScanProblem(r.scan.code), false) +
               ")";
        return false;
      }
      r.lead = std::min<size_t>((3 - static_cast<size_t>(start % 3)) % 3, r.numbers.size());
      r.records_end = r.lead + (r.numbers.size() - r.lead) / 3 * 3;
      start += static_cast<int64_t>(r.numbers.size());
    }
    auto place = [&](size_t k) {
      RangePlace& r = ranges[k];
      r.cells.clear();
      r.not_placed = 0;
      r.outside = false;
      const double* v = r.numbers.data();
      for (size_t i = r.lead; i < r.records_end && !r.outside; i += 3)
        r.outside = !placer.Place(v[i], v[i + 1], v[i + 2], &r.cells, &r.not_placed);
    };
    RunParallel(ranges.size(), place);

    // Apply in file order, finishing the records that run across ranges.
    for (RangePlace& r : ranges) {
      for (size_t i = 0; i < r.lead; ++i) pending[npending++] = r.numbers[i];
      bool outside = r.outside;
      if (npending == 3) {
        one.clear();
        outside = !placer.Place(pending[0], pending[1], pending[2], &one, &c.not_placed) || outside;
        for (const Placement& p : one) *p.cell = p.value;
        npending = 0;
      }
      if (outside) {
        *err = changed + " (a record lies outside the extent its first reading gave)";
        return false;
      }
      for (const Placement& p : r.cells) *p.cell = p.value;
      c.not_placed += r.not_placed;
      for (size_t i = r.records_end; i < r.numbers.size(); ++i) pending[npending++] = r.numbers[i];
      numbers += static_cast<int64_t>(r.numbers.size());
    }
    PrintProgress(out, c.ico, numbers / 3);
    c.ico = numbers / 3;
    if (c.ico > expected) break;
  }
  if (c.ico != expected || npending != 0) {
    *err = changed + " (" + FormatD(expected) + " records at the first reading, " +
           (c.ico > expected ? "more" : FormatD(c.ico) + (npending != 0 ? " and a part" : "")) +
           " at the second)";
    return false;
  }
  return true;
}

}  // namespace qrs
