#include "point_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "numeric.h"
#include "number_scan.h"
#include "text_format.h"
#include "worker_pool.h"

namespace qrs {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr size_t kLookAhead = size_t{64} << 10;
constexpr size_t kMaxWordBytes = size_t{16} << 20;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Where one segment's data may begin or end: white space, or the Ctrl-Z
// that ends the data. A number never spans such a byte.
bool IsCut(char c) { return IsSpace(c) || c == kCtrlZ; }

// One segment of the file in memory. Segment k covers the bytes from the
// first cut at or after k * kSegmentBytes to the first cut at or after
// (k + 1) * kSegmentBytes, so that neighbours agree on their common edge
// without looking at each other.
struct Segment {
  enum class Status { kOk, kReadError, kNoWhiteSpace };

  std::unique_ptr<char[]> bytes;  // file bytes from offset `base`, not zero-filled
  size_t capacity = 0;
  int64_t base = 0;
  size_t begin = 0, end = 0;  // the segment's data within `bytes`
  bool last = false;          // the data ends here (end of file or Ctrl-Z)
  Status status = Status::kOk;
  std::string why;

  const char* first() const { return bytes.get() + begin; }
  const char* stop() const { return bytes.get() + end; }
  int64_t OffsetOf(const char* p) const { return base + (p - bytes.get()); }

  void Load(const InputFile& f, int64_t k) {
    base = k * kSegmentBytes;
    status = Status::kOk;
    last = false;
    size_t have = 0;
    bool eof = false;
    auto read_more = [&](size_t n) {
      if (have + n > capacity) {
        std::unique_ptr<char[]> grown(new char[have + n]);
        if (have > 0) std::memcpy(grown.get(), bytes.get(), have);
        bytes = std::move(grown);
        capacity = have + n;
      }
      size_t got = 0;
      if (!f.ReadAt(base + static_cast<int64_t>(have), bytes.get() + have, n, &got, &why)) {
        status = Status::kReadError;
        return false;
      }
      have += got;
      eof = got < n;
      return true;
    };
    // Finds the first cut at or after `from`, reading on while there is none.
    auto find_cut = [&](size_t from, size_t* at) {
      for (;;) {
        size_t i = std::min(from, have);
        while (i < have && !IsCut(bytes[i])) ++i;
        if (i < have || eof) {
          *at = i;
          return true;
        }
        if (have > static_cast<size_t>(kSegmentBytes) + kMaxWordBytes) {
          status = Status::kNoWhiteSpace;
          return false;
        }
        if (!read_more(std::max(kLookAhead, have / 2))) return false;
      }
    };
    if (!read_more(static_cast<size_t>(kSegmentBytes) + kLookAhead)) return;
    begin = 0;
    if (k > 0 && !find_cut(0, &begin)) return;
    if (!find_cut(std::max(begin, static_cast<size_t>(kSegmentBytes)), &end)) return;
    const void* z = std::memchr(bytes.get() + begin, kCtrlZ, end - begin);
    if (z != nullptr) {
      end = static_cast<size_t>(static_cast<const char*>(z) - bytes.get());
      last = true;
    } else if (end == have) {
      last = true;  // the end of the file
    }
  }
};

// "path:line: what: "text"", with the line and text read back from the
// file. `rest` shows everything from `offset` to the end of the data, with
// white space shortened to single blanks; otherwise one word is shown.
std::string ErrorAt(const InputFile& f, const std::string& path, int64_t offset, const std::string& what,
                    bool rest) {
  std::string why;
  std::vector<char> buf(size_t{1} << 20);
  int64_t line = 1;
  for (int64_t pos = 0; pos < offset;) {
    size_t got = 0;
    size_t want = static_cast<size_t>(std::min<int64_t>(offset - pos, static_cast<int64_t>(buf.size())));
    if (!f.ReadAt(pos, buf.data(), want, &got, &why) || got == 0) break;
    line += std::count(buf.data(), buf.data() + got, '\n');
    pos += static_cast<int64_t>(got);
  }
  constexpr size_t kShown = 60;
  std::string text;
  size_t got = 0;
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

// The message for a segment that could not be loaded.
std::string LoadError(const InputFile& f, const std::string& path, const Segment& s) {
  if (s.status == Segment::Status::kReadError) return path + ": cannot read the file: " + s.why;
  return ErrorAt(f, path, s.base, "no white space in " + FormatD(kMaxWordBytes >> 20) + " MiB of text", false);
}

// What one segment of the first pass found. Minima and maxima are kept by
// the place of a number within the segment modulo 3; which of X, Y, Z that
// is follows from the count of numbers before the segment.
struct SurveyPart {
  int64_t count = 0;
  double lo[3] = {kInf, kInf, kInf};
  double hi[3] = {-kInf, -kInf, -kInf};
  int64_t last_two[2] = {-1, -1};  // file offsets of its last two numbers
  RangeScan scan{nullptr, ScanCode::kOk};
  int64_t stop_offset = 0;
};

void SurveySegment(const Segment& s, SurveyPart* out) {
  SurveyPart r;
  int cls = 0;
  const char* last_two[2] = {nullptr, nullptr};
  r.scan = ScanNumbers(s.first(), s.stop(), [&](double v, const char* at) {
    if (v < r.lo[cls]) r.lo[cls] = v;
    if (v > r.hi[cls]) r.hi[cls] = v;
    last_two[0] = last_two[1];
    last_two[1] = at;
    ++r.count;
    cls = cls == 2 ? 0 : cls + 1;
  });
  for (int i = 0; i < 2; ++i)
    if (last_two[i] != nullptr) r.last_two[i] = s.OffsetOf(last_two[i]);
  r.stop_offset = s.OffsetOf(r.scan.stop);
  *out = r;
}

}  // namespace

void PrintProgress(std::ostream& out, int64_t done, int64_t now) {
  constexpr int64_t kStep = 100000;
  for (int64_t r = (done / kStep + 1) * kStep; r <= now; r += kStep)
    out << "\trecord " << r << "                \r    ";
}

bool SurveyExtent(Conversion& c, std::ostream& out, std::string* err) {
  WorkerPool pool(c.threads);
  std::vector<Segment> segs(static_cast<size_t>(pool.size()));
  std::vector<SurveyPart> parts(segs.size());
  double lo[3] = {kInf, kInf, kInf};
  double hi[3] = {-kInf, -kInf, -kInf};
  int64_t numbers = 0;
  int64_t last_two[2] = {-1, -1};
  c.ico = 0;
  c.segments.clear();
  bool done = false;
  for (int64_t wave = 0; !done; wave += static_cast<int64_t>(segs.size())) {
    pool.Run(segs.size(), [&](size_t i) {
      segs[i].Load(c.f1, wave + static_cast<int64_t>(i));
      if (segs[i].status == Segment::Status::kOk) SurveySegment(segs[i], &parts[i]);
    });
    for (size_t i = 0; i < segs.size() && !done; ++i) {
      const Segment& s = segs[i];
      if (s.status != Segment::Status::kOk) {
        *err = LoadError(c.f1, c.nomim1, s);
        return false;
      }
      const SurveyPart& r = parts[i];
      int phase = static_cast<int>(numbers % 3);
      for (int cls = 0; cls < 3; ++cls) {
        int role = (phase + cls) % 3;
        if (r.lo[cls] < lo[role]) lo[role] = r.lo[cls];
        if (r.hi[cls] > hi[role]) hi[role] = r.hi[cls];
      }
      if (r.count >= 2) last_two[0] = r.last_two[0];
      if (r.count == 1) last_two[0] = last_two[1];
      if (r.count >= 1) last_two[1] = r.last_two[1];
      numbers += r.count;
      c.segments.push_back({s.OffsetOf(s.first()), s.OffsetOf(s.stop()), r.count});
      if (r.scan.code != ScanCode::kOk) {
        PrintProgress(out, c.ico, numbers / 3);
        c.ico = numbers / 3;
        *err = ErrorAt(c.f1, c.nomim1, r.stop_offset, ScanProblem(r.scan.code), false);
        return false;
      }
      done = s.last;
    }
    PrintProgress(out, c.ico, numbers / 3);
    c.ico = numbers / 3;
  }
  if (numbers % 3 != 0) {
    int64_t at = numbers % 3 == 1 ? last_two[1] : last_two[0];
    *err = ErrorAt(c.f1, c.nomim1, at, "incomplete record, " + FormatD(numbers % 3) + " of 3 numbers", true);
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

// A segment's cells, in file order, then sorted by stripes of grid lines
// with the file order kept within each stripe, so that each stripe can be
// written by a thread of its own.
class StripedCells {
 public:
  void Reset(size_t stripes) {
    added_.clear();
    stripe_of_.clear();
    begin_.assign(stripes + 1, 0);
    mixed_ = false;
  }
  void Add(size_t stripe, const Placement& p) {
    if (!added_.empty() && stripe != stripe_of_.front()) mixed_ = true;
    added_.push_back(p);
    stripe_of_.push_back(static_cast<uint32_t>(stripe));
  }
  // Counting sort of what was added into its stripes. A segment whose
  // records all fall in one stripe (the usual case for files in row order)
  // needs none.
  void Sort() {
    for (uint32_t s : stripe_of_) ++begin_[s + 1];
    for (size_t t = 1; t < begin_.size(); ++t) begin_[t] += begin_[t - 1];
    cells_ = added_.data();
    if (!mixed_) return;
    sorted_.resize(added_.size());
    std::vector<size_t> at(begin_.begin(), begin_.end() - 1);
    for (size_t k = 0; k < added_.size(); ++k) sorted_[at[stripe_of_[k]]++] = added_[k];
    cells_ = sorted_.data();
  }
  void Write(size_t stripe) const {
    for (size_t k = begin_[stripe]; k < begin_[stripe + 1]; ++k) *cells_[k].cell = cells_[k].value;
  }

 private:
  std::vector<Placement> added_, sorted_;
  std::vector<uint32_t> stripe_of_;
  std::vector<size_t> begin_;  // stripe t is cells_[begin_[t], begin_[t + 1])
  const Placement* cells_ = nullptr;
  bool mixed_ = false;
};

// Places records into the grid, or counts them as placed nowhere. A record
// outside the extent of the first pass means the file has changed.
class Placer {
 public:
  Placer(const Conversion& c, size_t stripes) : c_(c), stripes_(stripes) {}

  enum class Where { kOutside, kNowhere, kCell };

  Where Place(double x, double y, double z, size_t* stripe, Placement* p) const {
    if (!(x >= c_.Xmin && x <= c_.Xmax && y >= c_.Ymin && y <= c_.Ymax && z >= c_.Zmin && z <= c_.Zmax))
      return Where::kOutside;
    int32_t i = FindLine(c_.di_max, static_cast<int32_t>(c_.nb_lig), y);
    int32_t j = FindColumn(c_.dj_min, static_cast<int32_t>(c_.nb_col), x);
    if (i < 0 || j < 0) return Where::kNowhere;
    int64_t v = 0;
    ScaleAltitude(z, c_.coef, &v);  // fits: Zmin and Zmax were checked
    *stripe = static_cast<size_t>(static_cast<uint64_t>(i) * stripes_ / static_cast<uint64_t>(c_.nb_lig));
    *p = {&c_.itab[i][j], static_cast<int32_t>(v)};
    return Where::kCell;
  }

  size_t stripes() const { return stripes_; }

 private:
  const Conversion& c_;
  size_t stripes_;
};

// What one segment of the second pass found: its whole records, placed,
// and the numbers at either end that belong to records it shares with its
// neighbours.
struct PlacePart {
  int64_t count = 0;
  double lead[2] = {0, 0};  // numbers that finish a record begun before
  size_t nlead = 0;
  double tail[2] = {0, 0};  // numbers that begin a record finished after
  size_t ntail = 0;
  bool has_first = false;   // the record the lead numbers finish has a cell:
  size_t first_stripe = 0;  // it is written before the segment's own
  Placement first{nullptr, 0};
  StripedCells cells;  // the segment's own records
  int64_t not_placed = 0;
  bool outside = false;
  RangeScan scan{nullptr, ScanCode::kOk};
  int64_t stop_offset = 0;
};

void PlaceSegment(const Segment& s, size_t lead, const Placer& placer, PlacePart* r) {
  r->ntail = 0;
  r->has_first = false;
  r->cells.Reset(placer.stripes());
  // Counters live on this thread's stack while the segment is read: the
  // parts of the threads lie side by side in memory.
  int64_t count = 0, not_placed = 0;
  size_t nlead = 0;
  bool outside = false;
  double rec[3];
  size_t nrec = 0;
  StripedCells& cells = r->cells;
  r->scan = ScanNumbers(s.first(), s.stop(), [&](double v, const char*) {
    if (nlead < lead) {
      r->lead[nlead++] = v;
    } else {
      rec[nrec++] = v;
      if (nrec == 3) {
        nrec = 0;
        size_t stripe = 0;
        Placement p{nullptr, 0};
        switch (placer.Place(rec[0], rec[1], rec[2], &stripe, &p)) {
          case Placer::Where::kCell: cells.Add(stripe, p); break;
          case Placer::Where::kNowhere: ++not_placed; break;
          case Placer::Where::kOutside: outside = true; break;
        }
      }
    }
    ++count;
  });
  cells.Sort();
  r->count = count;
  r->nlead = nlead;
  r->not_placed = not_placed;
  r->outside = outside;
  for (size_t i = 0; i < nrec; ++i) r->tail[r->ntail++] = rec[i];
  r->stop_offset = s.OffsetOf(r->scan.stop);
}

}  // namespace

bool PlaceRecords(Conversion& c, int64_t expected, std::ostream& out, std::string* err) {
  const std::string changed = c.nomim1 + ": the input file changed during the conversion";
  WorkerPool pool(c.threads);
  Placer placer(c, static_cast<size_t>(std::min<int64_t>(pool.size(), c.nb_lig)));
  std::vector<Segment> segs(static_cast<size_t>(pool.size()));
  std::vector<PlacePart> parts(segs.size());
  std::vector<int64_t> before(c.segments.size() + 1, 0);  // numbers before each segment
  for (size_t k = 0; k < c.segments.size(); ++k) before[k + 1] = before[k] + c.segments[k].numbers;
  int64_t numbers = 0;
  double pending[3] = {0, 0, 0};
  size_t npending = 0;
  c.ico = 0;
  c.not_placed = 0;
  int64_t moved_at = -1;  // where the text first differs from the first pass's
  bool done = false;
  for (size_t wave = 0; !done; wave += segs.size()) {
    if (wave >= c.segments.size()) break;  // the file has grown: caught by the count below
    size_t count = std::min(segs.size(), c.segments.size() - wave);
    pool.Run(count, [&](size_t i) {
      size_t k = wave + i;
      segs[i].Load(c.f1, static_cast<int64_t>(k));
      size_t lead = static_cast<size_t>((3 - before[k] % 3) % 3);
      if (segs[i].status == Segment::Status::kOk) PlaceSegment(segs[i], lead, placer, &parts[i]);
    });
    size_t merged = 0;
    for (size_t i = 0; i < count && !done; ++i) {
      const Segment& s = segs[i];
      const FileSegment& was = c.segments[wave + i];
      if (s.status != Segment::Status::kOk) {
        *err = s.status == Segment::Status::kReadError ? LoadError(c.f1, c.nomim1, s)
                                                       : changed + " (" + LoadError(c.f1, c.nomim1, s) + ")";
        return false;
      }
      PlacePart& r = parts[i];
      if (r.scan.code != ScanCode::kOk) {
        *err = changed + " (" + ErrorAt(c.f1, c.nomim1, r.stop_offset, ScanProblem(r.scan.code), false) + ")";
        return false;
      }
      bool outside = r.outside;
      for (size_t j = 0; j < r.nlead; ++j) pending[npending++] = r.lead[j];
      if (npending == 3) {
        switch (placer.Place(pending[0], pending[1], pending[2], &r.first_stripe, &r.first)) {
          case Placer::Where::kCell: r.has_first = true; break;
          case Placer::Where::kNowhere: ++c.not_placed; break;
          case Placer::Where::kOutside: outside = true; break;
        }
        npending = 0;
      }
      if (outside) {
        *err = changed + " (a record lies outside the extent its first reading gave)";
        return false;
      }
      merged = i + 1;
      c.not_placed += r.not_placed;
      for (size_t j = 0; j < r.ntail; ++j) pending[npending++] = r.tail[j];
      numbers += r.count;
      if (s.OffsetOf(s.first()) != was.begin || s.OffsetOf(s.stop()) != was.end || r.count != was.numbers) {
        moved_at = was.begin;
        done = true;
        break;
      }
      done = s.last;
    }
    // Each thread writes the cells of its stripe, segment after segment.
    pool.Run(placer.stripes(), [&](size_t t) {
      for (size_t i = 0; i < merged; ++i) {
        const PlacePart& r = parts[i];
        if (r.has_first && r.first_stripe == t) *r.first.cell = r.first.value;
        r.cells.Write(t);
      }
    });
    PrintProgress(out, c.ico, numbers / 3);
    c.ico = numbers / 3;
  }
  if (c.ico != expected || npending != 0) {
    *err = changed + " (" + FormatD(expected) + " records at the first reading, " +
           (c.ico > expected ? "more" : FormatD(c.ico) + (npending != 0 ? " and a part" : "")) +
           " at the second)";
    return false;
  }
  if (moved_at >= 0 || numbers != before.back()) {
    *err = changed + " (its text differs from byte " + FormatD(std::max<int64_t>(moved_at, 0)) + " on)";
    return false;
  }
  return true;
}

}  // namespace qrs
