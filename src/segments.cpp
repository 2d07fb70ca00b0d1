/*
 * Cuts a point file into segments that can be loaded and scanned independently, and hands the
 * results to a SegmentPass in file order. Segment::Load moves both nominal ends of a segment
 * forward to a cut by the same search, so neighbours meet at the same byte without consulting each
 * other. RunSegments works in waves of at most one segment per pool thread: load, scan on the
 * pool, then merge on the calling thread. The remaining functions word the errors.
 */
#include "segments.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "text_format.h"

namespace qrs {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr size_t kLookAhead = size_t{64} << 10;

// Where one segment's data may begin or end: white space, or the Ctrl-Z
// that ends the data. A number never spans such a byte. In a file of one
// record a line, only a line end: a record never spans it.
bool IsCut(char c, bool lines) { return (lines ? c == '\n' : IsSpace(c)) || c == kCtrlZ; }

}  // namespace

// Takes the place of Load when the pass needs no bytes of segment k. The range is empty and no
// data is seen, so the caller has to say whether the segment is the last.
void Segment::Skip(int64_t k, bool is_last) {
  index = k;
  base = k * kSegmentBytes;
  begin = end = 0;
  status = Status::kOk;
  last = is_last;
  loaded = false;
}

// If the first cut at or after kSegmentBytes lies 5 bytes beyond it, segment 0 ends there, and
// segment 1, whose base is kSegmentBytes, begins at its own byte 5. The cut byte itself belongs to
// the later segment.
void Segment::Load(const TextSource& f, int64_t k, bool by_lines) {
  loaded = true;
  lines = by_lines;
  index = k;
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
    // Relies on ReadAt falling short only at the end of the text.
    eof = got < n;
    return true;
  };
  // Finds the first cut at or after `from`, reading on while there is none.
  auto find_cut = [&](size_t from, size_t* at) {
    for (;;) {
      size_t i = std::min(from, have);
      while (i < have && !IsCut(bytes[i], lines)) ++i;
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
  // The max keeps end from falling before begin when one word covers the whole nominal segment,
  // which is then empty.
  if (!find_cut(std::max(begin, static_cast<size_t>(kSegmentBytes)), &end)) return;
  // A Ctrl-Z exactly at end is outside this range; the next segment begins with it and becomes
  // empty and last.
  const void* z = std::memchr(bytes.get() + begin, kCtrlZ, end - begin);
  if (z != nullptr) {
    end = static_cast<size_t>(static_cast<const char*>(z) - bytes.get());
    last = true;
  } else if (end == have) {
    last = true;  // the end of the file
  }
}

FileSegment Segment::Describe(int64_t numbers, uint64_t checksum) const {
  return {OffsetOf(first()), OffsetOf(stop()), numbers, checksum};
}

bool RunSegments(const TextSource& f, bool lines, WorkerPool& pool, int64_t max_segments, SegmentPass& pass) {
  const size_t n = static_cast<size_t>(pool.size());
  std::vector<Segment> segs(SegmentSlots(pool));
  // Loads the wave from segment `wave` on into the slots from `first`; a
  // stream stops after the segment where the data ends or that failed.
  // Returns how many segments the wave has.
  auto load = [&](int64_t wave, size_t first, size_t i) {
    int64_t k = wave + static_cast<int64_t>(i);
    Segment& s = segs[first + i];
    // For a positional source this runs on the pool's threads, and for a stream ahead of the
    // previous wave's merge, so the answer must not depend on that merge.
    if (pass.NeedsBytes(k))
      s.Load(f, k, lines);
    else
      s.Skip(k, k + 1 == max_segments);
  };
  auto wave_size = [&](int64_t wave) {
    return static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), max_segments - wave));
  };
  auto load_stream = [&](int64_t wave, size_t first) {
    size_t count = wave_size(wave);
    for (size_t i = 0; i < count; ++i) {
      load(wave, first, i);
      const Segment& s = segs[first + i];
      if (s.status != Segment::Status::kOk || s.last) return i + 1;
    }
    return count;
  };
  const bool stream = !f.Positional();
  size_t count = stream && max_segments > 0 ? load_stream(0, 0) : 0;
  for (int64_t wave = 0; wave < max_segments; wave += static_cast<int64_t>(n)) {
    // A stream alternates between two halves of the slots. With n = 4, wave 4 is scanned in slots
    // 4 to 7 while wave 8 is read into slots 0 to 3, whose segments are already merged.
    const size_t first = stream ? (static_cast<size_t>(wave) / n % 2) * n : 0;
    std::function<void(size_t)> scan;
    if (stream) {
      // The pool scans this wave while this thread reads the next one.
      scan = [&](size_t i) {
        if (segs[first + i].status == Segment::Status::kOk) pass.Scan(first + i, segs[first + i]);
      };
    } else {
      count = wave_size(wave);
      scan = [&](size_t i) {
        load(wave, first, i);
        if (segs[first + i].status == Segment::Status::kOk) pass.Scan(first + i, segs[first + i]);
      };
    }
    pool.Start(count, scan);
    size_t next_count = 0;
    const Segment& tail = segs[first + count - 1];
    // Testing stream first matters: for a positional source the pool may still be writing the tail
    // here.
    bool data_ends = stream && (tail.last || tail.status != Segment::Status::kOk);
    int64_t next_wave = wave + static_cast<int64_t>(n);
    try {
      if (stream && !data_ends && next_wave < max_segments) next_count = load_stream(next_wave, n - first);
    } catch (...) {
      pool.Wait();  // the scans use what is being unwound
      throw;
    }
    pool.Wait();
    size_t merged = 0;
    SegmentPass::Next next = SegmentPass::Next::kGoOn;
    while (merged < count && next == SegmentPass::Next::kGoOn) {
      const Segment& s = segs[first + merged];
      // A segment that failed to load arrives here unscanned, so Merge has to check its status and
      // not answer kGoOn: a stream has read no wave after it.
      next = pass.Merge(first + merged, s);
      if (next == SegmentPass::Next::kFail) return false;
      ++merged;
      // Segments of this wave beyond the end of the data may have been scanned; they are dropped
      // unmerged.
      if (s.last) next = SegmentPass::Next::kEnd;
    }
    pass.WaveDone(first, merged);
    if (next == SegmentPass::Next::kEnd) break;
    count = next_count;
  }
  return true;
}

// Finds the line number by counting line ends from the start of the text again, then quotes about
// 60 characters at most. With `rest`, each run of white space inside the quote becomes one space;
// without it, the quote stops at the first white space.
std::string ErrorAt(const TextSource& f, const std::string& path, int64_t offset, const std::string& what,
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
  return path + ":" + FormatD(line) + ": " + what + ": \"" + Shown(text) + "\"";
}

const char* ScanProblem(ScanCode code) {
  switch (code) {
    case ScanCode::kOutOfRange: return "number beyond the range of a double";
    case ScanCode::kNoSuchField: return "fewer fields than the columns asked for";
    // Any code without a case above gets this wording.
    default: return "not a number";
  }
}

std::string LoadError(const TextSource& f, const std::string& path, const Segment& s) {
  if (s.status == Segment::Status::kReadError) return path + ": cannot read the file: " + s.why;
  return ErrorAt(f, path, s.base,
                 std::string(s.lines ? "no line end" : "no white space") + " in " + FormatD(kMaxWordBytes >> 20) +
                     " MiB of text",
                 false);
}

}  // namespace qrs
