#include "points/segments.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>

#include "base/text_format.h"

namespace qrs {

namespace {

std::atomic<bool> g_avx2_scans{true};

}  // namespace

void SetAvx2Scans(bool allowed) { g_avx2_scans.store(allowed, std::memory_order_relaxed); }

bool UseAvx2Scans() {
#ifdef QRS_BYTE_CLASSES_AVX2
  static const bool cpu = CpuHasAvx2();
  return cpu && g_avx2_scans.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr size_t kLookAhead = size_t{64} << 10;
// At most how many merged segments' mapped bytes are let go at once.
constexpr int64_t kLetGoSegments = 16;

// Where one segment's data may begin or end: white space, or the Ctrl-Z
// that ends the data. A number never spans such a byte. In a file of one
// record a line, only a line end: a record never spans it.
bool IsCut(char c, bool lines) { return (lines ? c == '\n' : IsSpace(c)) || c == kCtrlZ; }

}  // namespace

void Segment::Skip(int64_t k, bool is_last) {
  index = k;
  base = k * kSegmentBytes;
  begin = end = 0;
  status = Status::kOk;
  last = is_last;
  loaded = false;
}

void Segment::Load(const TextSource& f, int64_t k, bool by_lines) {
  loaded = true;
  lines = by_lines;
  index = k;
  base = k * kSegmentBytes;
  status = Status::kOk;
  last = false;
  size_t have = 0;
  bool eof = false;
  // A mapped file is taken where it lies, as much of it at a time as a read
  // would give, so that both find the same cuts.
  int64_t mapped_size = 0;
  const char* map = f.Mapped(&mapped_size);
  const size_t mapped_rest = base < mapped_size ? static_cast<size_t>(mapped_size - base) : 0;
  mapped = map != nullptr;
  data = mapped ? map + std::min(base, mapped_size) : bytes.get();
  auto read_more = [&](size_t n) {
    size_t got = 0;
    if (mapped) {
      got = std::min(n, mapped_rest - have);
    } else {
      if (have + n > capacity) {
        std::unique_ptr<char[]> grown(new char[have + n]);
        if (have > 0) std::memcpy(grown.get(), bytes.get(), have);
        bytes = std::move(grown);
        capacity = have + n;
        data = bytes.get();
      }
      if (!f.ReadAt(base + static_cast<int64_t>(have), bytes.get() + have, n, &got, &why)) {
        status = Status::kReadError;
        return false;
      }
    }
    have += got;
    eof = got < n;
    return true;
  };
  // Finds the first cut at or after `from`, reading on while there is none.
  auto find_cut = [&](size_t from, size_t* at) {
    for (;;) {
      size_t i = std::min(from, have);
      while (i < have && !IsCut(data[i], lines)) ++i;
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
  const void* z = std::memchr(data + begin, kCtrlZ, end - begin);
  if (z != nullptr) {
    end = static_cast<size_t>(static_cast<const char*>(z) - data);
    last = true;
  } else if (end == have) {
    last = true;  // the end of the file
  }
}

FileSegment Segment::Describe(int64_t numbers, uint64_t checksum) const {
  return {OffsetOf(first()), OffsetOf(stop()), numbers, checksum};
}

namespace {

// The threads of one RunSegments: each claims the next segment whose slot
// is free, loads and scans it, and marks it ready; the calling thread merges
// the ready ones in file order, and works like the others while the next
// to merge is not ready.
class SegmentRunner {
 public:
  SegmentRunner(const TextSource& f, bool lines, WorkerPool& pool, int64_t max_segments, SegmentPass& pass)
      : f_(f),
        lines_(lines),
        stream_(!f.Positional()),
        pool_(pool),
        max_segments_(max_segments),
        pass_(pass),
        segs_(SegmentSlots(pool)),
        let_go_every_(std::min<int64_t>(kLetGoSegments, 2 * static_cast<int64_t>(pool.size()))),
        ready_(segs_.size(), 0) {}

  bool Run() {
    std::function<void(size_t)> work = [this](size_t) { Work(); };
    pool_.Start(static_cast<size_t>(pool_.size() - 1), work);
    bool ok = false;
    try {
      ok = MergeAll();
    } catch (...) {
      Fail(std::current_exception());
    }
    if (ok) Settle();
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    changed_.notify_all();
    pool_.Wait();
    LetGoPending();
    if (failure_) std::rethrow_exception(failure_);
    return ok;
  }

 private:
  size_t Slot(int64_t k) const { return static_cast<size_t>(k) % segs_.size(); }

  // Under mu_: whether the next segment can be taken, its slot being free.
  bool CanClaim() const {
    if (stop_ || settling_ || next_ >= end_ || next_ >= max_segments_) return false;
    int64_t released = std::min(merged_, pass_.Released(merged_));
    return next_ < released + static_cast<int64_t>(segs_.size());
  }

  // Loads and scans segment k (claimed), then marks it ready. Called
  // without mu_.
  void Process(int64_t k) {
    Segment& s = segs_[Slot(k)];
    if (stream_) {
      std::unique_lock<std::mutex> lock(load_mu_);
      loaded_turn_.wait(lock, [&] { return loaded_ == k; });
      // The next segment's load waits for this one, whatever happens here.
      struct Turn {
        SegmentRunner* r;
        int64_t k;
        ~Turn() {
          r->loaded_ = k + 1;
          r->loaded_turn_.notify_all();
        }
      } turn{this, k};
      Load(k, &s);
    } else {
      Load(k, &s);
    }
    const bool scanned = s.status == Segment::Status::kOk;
    if (scanned) pass_.Scan(Slot(k), s);
    // What was read of a mapped file that has since been cut short may be
    // zeros: the segment fails, whatever its scan made of them.
    if (s.loaded && s.mapped && f_.CutShort()) {
      s.status = Segment::Status::kReadError;
      s.why = "part of it could no longer be read (was it cut short during the conversion?)";
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      ready_[Slot(k)] = 1;
      if (s.last || s.status != Segment::Status::kOk) end_ = std::min(end_, k + 1);
      Changed();
    }
    if (scanned) pass_.Scanned(k);
  }

  void Load(int64_t k, Segment* s) {
    if (pass_.NeedsBytes(k))
      s->Load(f_, k, lines_);
    else
      s->Skip(k, k + 1 == max_segments_);
  }

  // Under mu_: something another thread may wait for has happened.
  void Changed() {
    ++events_;
    changed_.notify_all();
  }

  // Under mu_ (held by `lock`): lets go the mapped bytes the merges left
  // (not the merging thread, the `merger`), or claims and processes a
  // segment, or helps the pass, or waits for something to change. False
  // when there is nothing to do and nothing will come (stop_).
  bool Step(std::unique_lock<std::mutex>& lock, bool merger = false) {
    if (!merger && let_go_end_ > let_go_begin_) {
      lock.unlock();
      LetGoPending();
      lock.lock();
      return true;
    }
    if (CanClaim()) {
      int64_t k = next_++;
      ready_[Slot(k)] = 0;
      lock.unlock();
      Guarded([&] { Process(k); });
      lock.lock();
      return true;
    }
    if (stop_) return false;
    uint64_t seen = events_;
    if (HelpOnce(lock)) return true;
    if (events_ == seen && !stop_ && !settling_) changed_.wait(lock);
    return !stop_ && !settling_;
  }

  // The pool threads: segments and help until the runner stops; once the
  // last segment is merged, help until none is left.
  void Work() {
    std::unique_lock<std::mutex> lock(mu_);
    while (Step(lock)) {
    }
    // Even once the calling thread has stopped the runner: help this thread
    // took before the last merge may have left segments merged since.
    while (settling_ && !failure_ && HelpOnce(lock)) {
    }
  }

  // Under mu_ (held by `lock`, let go meanwhile): one call of the pass's
  // Help, telling the others when it did some.
  bool HelpOnce(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    bool helped = false;
    Guarded([&] { helped = pass_.Help(); });
    lock.lock();
    if (helped) Changed();
    return helped;
  }

  bool MergeAll() {
    int64_t merged_since_progress = 0;
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (merged_ == max_segments_) break;
      if (!ready_[Slot(merged_)] || merged_ >= next_) {
        if (failure_) return false;
        Step(lock, true);
        continue;
      }
      const int64_t k = merged_;
      lock.unlock();
      SegmentPass::Next next;
      {
        // A stream is not loaded while the pass may read it for a message.
        std::unique_lock<std::mutex> load_lock(load_mu_, std::defer_lock);
        if (stream_) load_lock.lock();
        next = pass_.Merge(Slot(k), segs_[Slot(k)]);
      }
      // Nothing is read past a segment that could not be loaded.
      bool last = segs_[Slot(k)].last || segs_[Slot(k)].status != Segment::Status::kOk;
      if (++merged_since_progress == pool_.size()) {
        pass_.Progressed();
        merged_since_progress = 0;
      }
      const bool ends = next != SegmentPass::Next::kGoOn || last || k + 1 == max_segments_;
      int64_t let_go_begin = 0, let_go_end = 0;
      LetGoMerged(k, ends, &let_go_begin, &let_go_end);
      // With no other thread, or at the end, this one lets them go.
      const bool here = ends || pool_.size() == 1;
      if (here && let_go_end > let_go_begin) f_.LetGo(let_go_begin, static_cast<size_t>(let_go_end - let_go_begin));
      lock.lock();
      if (!here && let_go_end > let_go_begin) {
        // Taken by the next pool thread to come by (Step), while this one
        // merges on.
        if (let_go_end_ == let_go_begin_) let_go_begin_ = let_go_begin;
        let_go_end_ = let_go_end;
      }
      ++merged_;
      Changed();
      if (next == SegmentPass::Next::kFail) return false;
      if (next == SegmentPass::Next::kEnd || last) break;
    }
    lock.unlock();
    pass_.Progressed();
    return true;
  }

  // After the merge of segment k: the bytes [*begin, *end) of the file
  // whose mapping may be let go from now on, none when *end == *begin. The mapped
  // bytes of the segments merged are let go some at a time (the more
  // threads, the more at once, up to kLetGoSegments), as letting go makes
  // every core that runs the process drop what it knew of those pages; with
  // `all`, whatever is left. No segment after k reads them: each starts at
  // or after the place where k's nominal span ends.
  void LetGoMerged(int64_t k, bool all, int64_t* begin, int64_t* end) {
    const Segment& s = segs_[Slot(k)];
    mapped_to_let_go_ = mapped_to_let_go_ || (s.loaded && s.mapped);
    if (!all && k + 1 - let_go_from_ < let_go_every_) return;
    if (mapped_to_let_go_) {
      *begin = let_go_from_ * kSegmentBytes;
      *end = (k + 1) * kSegmentBytes;
    }
    let_go_from_ = k + 1;
    mapped_to_let_go_ = false;
  }

  // Lets go the mapped bytes the merges left to the pool threads: a
  // request takes about a millisecond, which the merges need not wait for.
  // Ranges left one after another are let go as one, with the bytes of any
  // segments between them that were not mapped (no pages to let go there).
  // Called without mu_.
  void LetGoPending() {
    int64_t begin = 0, end = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      std::swap(begin, let_go_begin_);
      std::swap(end, let_go_end_);
    }
    if (end > begin) f_.LetGo(begin, static_cast<size_t>(end - begin));
  }

  // Every thread helps the pass with what it left; this one returns when
  // the pass has released every segment merged, the others when they find
  // nothing to do (the rest being in hand).
  void Settle() {
    std::unique_lock<std::mutex> lock(mu_);
    settling_ = true;
    Changed();
    while (!stop_) {
      uint64_t seen = events_;
      if (HelpOnce(lock)) continue;
      if (pass_.Released(merged_) >= merged_) break;
      if (events_ == seen && !stop_) changed_.wait(lock);
    }
  }

  template <class F>
  void Guarded(F&& f) {
    try {
      f();
    } catch (...) {
      Fail(std::current_exception());
    }
  }

  void Fail(std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!failure_) failure_ = e;
    stop_ = true;
    Changed();
  }

  const TextSource& f_;
  const bool lines_;
  const bool stream_;
  WorkerPool& pool_;
  const int64_t max_segments_;
  SegmentPass& pass_;
  std::vector<Segment> segs_;
  const int64_t let_go_every_;  // segments merged

  std::mutex mu_;
  std::condition_variable changed_;
  uint64_t events_ = 0;        // count of Changed() calls
  std::vector<char> ready_;    // by slot: its segment is loaded and scanned
  int64_t next_ = 0;           // the next segment to claim
  int64_t merged_ = 0;         // segments merged
  // On the calling thread: the first segment whose mapped bytes are not let
  // go, and whether any since was read from the mapping.
  int64_t let_go_from_ = 0;
  bool mapped_to_let_go_ = false;
  int64_t let_go_begin_ = 0, let_go_end_ = 0;  // bytes of the file left to let go (LetGoPending), under mu_
  int64_t end_ = INT64_MAX;    // no segment from here on is claimed: the data ends before
  bool settling_ = false;      // every segment merged: only help is left
  bool stop_ = false;
  std::exception_ptr failure_;

  std::mutex load_mu_;  // a stream's loads, one after the other in file order, and the merges
  std::condition_variable loaded_turn_;
  int64_t loaded_ = 0;  // the next segment of a stream to load
};

}  // namespace

bool RunSegments(const TextSource& f, bool lines, WorkerPool& pool, int64_t max_segments, SegmentPass& pass) {
  if (max_segments <= 0) return true;
  SegmentRunner runner(f, lines, pool, max_segments, pass);
  return runner.Run();
}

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
