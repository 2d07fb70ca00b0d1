// Fuzzes the record passes over a point file. The input bytes are the point
// file, or, built with RASTERSMITH_ACROSS_SEGMENT_EDGE, the end of a file of
// two segments with the cut between them inside those bytes. Each file is
// read in memory, as the engine reads a point file:
//   - with one thread by reads and with three where it lies (as a mapped
//     file), which must agree in everything;
//   - against a plain front-to-back reading of the same bytes, which fixes
//     the extent, the error and its line, and the cell each record lands in;
//   - with the number grammar's fast path held against its general path.
// The file does not change between the passes, so the second pass must
// always succeed when the first did. Any disagreement aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/extended_arithmetic.h"
#include "base/worker_pool.h"
#include "points/memory_text.h"
#include "points/number_scan.h"
#include "points/segments.h"
#include "support/pass_runner.h"

namespace {

using namespace qrs;

#ifdef RASTERSMITH_ACROSS_SEGMENT_EDGE
constexpr bool kAcrossSegmentEdge = true;
#else
constexpr bool kAcrossSegmentEdge = false;
#endif
// Grids above this many cells are not built: they only make the run slow.
constexpr int64_t kMaxCells = 1000000;
constexpr double kCoef = 100.0;  // centimetres
constexpr int32_t kBackground = -9999;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "\nfuzz_points: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void Require(bool cond, const char* what) {
  if (!cond) Fail(what);
}

// `what` makes the message, only when it is needed: the checks run for
// every number of every input.
template <class What>
void Require(bool cond, What&& what) {
  if (!cond) Fail(what());
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Show(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// ---------------------------------------------------------------------------
// The plain reading: every number of the text up to its first Ctrl-Z, in one
// go, with the start of each.

struct Reference {
  std::vector<double> values;
  std::vector<size_t> starts;
  ScanCode code = ScanCode::kOk;
  size_t stop = 0;  // where the bad text starts, when code is not kOk
};

// Everything before `from` is white space.
Reference ReadPlainly(std::string_view text, size_t from, bool general) {
  Reference ref;
  size_t end = text.find('\x1a', from);
  if (end == std::string_view::npos) end = text.size();
  const char* first = text.data();
  RangeScan scan = ScanNumbers(first + from, first + end, [&](double v, const char* at) {
    ref.values.push_back(v);
    ref.starts.push_back(static_cast<size_t>(at - first));
  });
  ref.code = scan.code;
  ref.stop = static_cast<size_t>(scan.stop - first);

  if (!general) return ref;
  // The same text through the general path alone must give the same numbers.
  const char* p = first + from;
  const char* last = first + end;
  size_t k = 0;
  for (;;) {
    while (p < last && (IsSpace(*p) || *p == '\r')) ++p;
    if (p == last) {
      Require(ref.code == ScanCode::kOk && k == ref.values.size(), "the general path reads fewer numbers");
      break;
    }
    double v = 0.0;
    NumberScan r = ParseNumberGeneral(p, last, &v);
    size_t at = static_cast<size_t>(p - first);
    if (r.code != ScanCode::kOk) {
      Require(k == ref.values.size() && ref.code == r.code && ref.stop == at, [&] {
        return "the general path stops at offset " + std::to_string(at) + ", the fast one at " +
               std::to_string(ref.stop) + " after " + std::to_string(ref.values.size()) + " numbers";
      });
      break;
    }
    Require(k < ref.values.size(),
            [&] { return "the general path reads a number the fast one does not, at offset " + std::to_string(at); });
    Require(ref.starts[k] == at && SameBits(ref.values[k], v), [&] {
      return "number " + std::to_string(k) + " at offset " + std::to_string(at) + ": fast path " +
             Show(ref.values[k]) + ", general path " + Show(v);
    });
    Require(r.ptr > p && r.ptr <= last, "the general path does not move on");
    p = r.ptr;
    ++k;
  }
  return ref;
}

int64_t LineAt(std::string_view text, size_t offset) {
  // Line end after line end (memchr): a count of the bytes one by one is
  // slow in a build with sanitizers.
  int64_t line = 1;
  for (size_t at = text.find('\n'); at < offset; at = text.find('\n', at + 1)) ++line;
  return line;
}

// ---------------------------------------------------------------------------
// One run of both passes, as the converter makes it.

struct Outcome {
  bool survey_ok = false;
  std::string err, console;
  double ext[6] = {0, 0, 0, 0, 0, 0};
  int64_t records = 0;
  bool grid = false;  // the grid was built and the second pass run
  int64_t lines = 0, cols = 0;
  std::vector<double> di, dj;
  std::vector<int32_t> cells;
  int64_t not_placed = 0;
};

// The threads of the runs with three, made once: threads made and ended
// for every input would take most of the time.
WorkerPool& ThreePool() {
  static WorkerPool* pool = new WorkerPool(3);
  return *pool;
}

// The same text read two ways, as the passes read a point file: by ReadAt
// and where it lies, as a mapped file is.
struct Texts {
  explicit Texts(std::string text) : read(text), mapped(std::move(text), true) {}
  // The text itself, where the mapped one holds it.
  std::string_view view() const {
    int64_t size = 0;
    const char* data = mapped.Mapped(&size);
    return {data, static_cast<size_t>(size)};
  }
  MemoryText read, mapped;
};

// `keep`: the first pass keeps the numbers of every segment for the second.
// The passes over `source`, named `logical` in messages, with one thread
// or three.
Outcome Run(const TextSource& source, const std::string& logical, int threads, bool delimited = false,
            bool keep = false) {
  test_support::PassOptions opts;
  opts.threads = threads;
  if (threads == 3) opts.pool = &ThreePool();
  opts.keep_bytes = keep ? int64_t{1} << 40 : 0;
  opts.format.delimited = delimited;
  opts.coef = kCoef;
  opts.fill = kBackground;
  opts.max_cells = kMaxCells;
  PointInput in;
  in.text = &source;
  in.name = logical;
  test_support::PassRun run = test_support::RunPassesOn(in, opts);
  Outcome o;
  o.survey_ok = run.surveyed;
  o.err = std::move(run.err);
  o.console = std::move(run.console);
  o.records = run.survey.records;
  if (!o.survey_ok) return o;
  const Extent& e = run.survey.extent;
  const double ext[6] = {e.Xmin, e.Xmax, e.Ymin, e.Ymax, e.Zmin, e.Zmax};
  std::copy(ext, ext + 6, o.ext);
  if (!run.grid) {
    Require(o.err.empty(), [&] { return "no grid for a good survey: " + o.err; });
    return o;
  }
  Require(run.lines >= 1 && run.cols >= 1, [&] {
    return "a grid of " + std::to_string(run.lines) + " x " + std::to_string(run.cols) + " from a good survey";
  });
  Require(run.placed, [&] { return "the second pass fails on an unchanged file: " + o.err; });
  Require(run.place.records == o.records, "the passes count different records");
  o.grid = true;
  o.lines = run.lines;
  o.cols = run.cols;
  o.di = std::move(run.di);
  o.dj = std::move(run.dj);
  o.cells = std::move(run.cells);
  o.not_placed = run.place.not_placed;
  return o;
}

void RequireSame(const Outcome& a, const Outcome& b, const std::string& name) {
  auto prefix = [&name] { return name + ", one thread reading twice and three reading once: "; };
  auto same = [&](bool cond, const char* differs) { Require(cond, [&] { return prefix() + differs; }); };
  same(a.survey_ok == b.survey_ok, "the first pass succeeds with only one of them");
  Require(a.err == b.err, [&] { return prefix() + "errors differ: \"" + a.err + "\" and \"" + b.err + "\""; });
  same(a.console == b.console, "the console differs");
  same(a.records == b.records, "record counts differ");
  for (int k = 0; k < 6; ++k) same(SameBits(a.ext[k], b.ext[k]), "extent differs");
  same(a.grid == b.grid, "only one built the grid");
  same(a.cells == b.cells, "cells differ");
  same(a.not_placed == b.not_placed, "records placed nowhere differ");
}

// ---------------------------------------------------------------------------
// What the plain reading says the run must give.

// The first bound that `above` does not hold for, less one: the cell whose
// bounds strictly enclose v, or -1.
template <class Above>
int64_t Enclosing(const std::vector<double>& bounds, double v, Above above) {
  auto it = std::partition_point(bounds.begin(), bounds.end(), [&](double b) { return above(b, v); });
  int64_t k = (it - bounds.begin()) - 1;
  int64_t n = static_cast<int64_t>(bounds.size()) - 1;
  if (k < 0 || k >= n) return -1;
  return above(v, bounds[static_cast<size_t>(k) + 1]) ? k : -1;
}

void CheckAgainstPlainReading(std::string_view text, size_t from, const std::string& logical, const Outcome& o,
                              bool general) {
  Reference ref = ReadPlainly(text, from, general);
  // The message, made only when a check fails.
  auto what = [&logical](const std::string& wrong) { return logical + ": " + wrong; };
  if (ref.code != ScanCode::kOk) {
    const char* problem =
        ref.code == ScanCode::kOutOfRange ? "number beyond the range of a double" : "not a number";
    std::string want = logical + ":" + std::to_string(LineAt(text, ref.stop)) + ": " + problem + ": \"";
    Require(!o.survey_ok && o.err.rfind(want, 0) == 0,
            [&] { return what("error \"" + o.err + "\", expected it to begin \"" + want + "\""); });
    return;
  }
  size_t n = ref.values.size();
  if (n % 3 != 0) {
    size_t at = ref.starts[n % 3 == 1 ? n - 1 : n - 2];
    std::string want = logical + ":" + std::to_string(LineAt(text, at)) + ": incomplete record, " +
                       std::to_string(n % 3) + " of 3 numbers: \"";
    Require(!o.survey_ok && o.err.rfind(want, 0) == 0,
            [&] { return what("error \"" + o.err + "\", expected it to begin \"" + want + "\""); });
    return;
  }
  if (n == 0) {
    Require(!o.survey_ok && o.err == logical + ": no record in the file",
            [&] { return what("error \"" + o.err + "\""); });
    return;
  }
  Require(o.survey_ok, [&] { return what("the first pass fails on good records: " + o.err); });
  Require(o.records == static_cast<int64_t>(n / 3), [&] { return what("record count"); });
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) lo[k] = hi[k] = ref.values[static_cast<size_t>(k)];
  for (size_t i = 3; i < n; ++i) {
    int k = static_cast<int>(i % 3);
    if (ref.values[i] < lo[k]) lo[k] = ref.values[i];
    if (ref.values[i] > hi[k]) hi[k] = ref.values[i];
  }
  for (int k = 0; k < 3; ++k) {
    Require(SameBits(o.ext[2 * k], lo[k]), [&] {
      return what("minimum " + std::to_string(k) + " is " + Show(o.ext[2 * k]) + ", the plain reading gives " +
                  Show(lo[k]));
    });
    Require(SameBits(o.ext[2 * k + 1], hi[k]), [&] {
      return what("maximum " + std::to_string(k) + " is " + Show(o.ext[2 * k + 1]) + ", the plain reading gives " +
                  Show(hi[k]));
    });
  }
  if (!o.grid) return;

  std::vector<int32_t> cells(static_cast<size_t>(o.lines * o.cols), kBackground);
  int64_t not_placed = 0;
  for (size_t r = 0; r < n; r += 3) {
    double x = ref.values[r], y = ref.values[r + 1], z = ref.values[r + 2];
    int64_t i = Enclosing(o.di, y, [](double b, double v) { return b > v; });
    int64_t j = Enclosing(o.dj, x, [](double b, double v) { return b < v; });
    if (i < 0 || j < 0) {
      ++not_placed;
      continue;
    }
    int64_t v = 0;
    Require(ScaleAltitude(z, kCoef, &v) && FitsInt32(v), [&] { return what("an altitude beyond the checked range"); });
    cells[static_cast<size_t>(i * o.cols + j)] = static_cast<int32_t>(v);
  }
  Require(not_placed == o.not_placed, [&] {
    return what(std::to_string(o.not_placed) + " records placed nowhere, expected " + std::to_string(not_placed));
  });
  Require(cells == o.cells, [&] { return what("the grid differs from the plain reading's"); });
}

// The text's numbers begin at `from`. `general`: also hold the fast path
// against the general one.
void Examine(std::string text, size_t from, const std::string& name, bool general) {
  const std::string logical = "c:\\images\\f\\" + name + ".xyz";
  const Texts texts(std::move(text));
  Outcome one = Run(texts.read, logical, 1);
  Outcome three = Run(texts.mapped, logical, 3, false, true);
  RequireSame(one, three, logical);
  CheckAgainstPlainReading(texts.view(), from, logical, one, general);
  // The same bytes as a delimited file, one record a line: segments cut at
  // line ends must give what one thread gives.
  RequireSame(Run(texts.read, logical, 1, true), Run(texts.mapped, logical, 3, true, true), logical + " (delimited)");
}

// `data` across the nominal end of the first of two segments, so that the
// cut between them falls inside it, after white space: blanks with a line
// end now and then. Sets *from to where `data` begins.
std::string AcrossSegmentEdge(std::string_view data, size_t* from) {
  *from = static_cast<size_t>(kSegmentBytes) - data.size() / 2;
  std::string t;
  t.reserve(*from + data.size());
  t.assign(*from, ' ');
  for (size_t k = 63; k < t.size(); k += 64) t[k] = '\n';
  t.append(data);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!kAcrossSegmentEdge) {
    Examine(std::string(bytes), 0, "p", true);
  } else if (size <= static_cast<size_t>(kSegmentBytes) / 4) {
    size_t from = 0;
    std::string edge = AcrossSegmentEdge(bytes, &from);
    Examine(std::move(edge), from, "q", true);
  }
  return 0;
}
