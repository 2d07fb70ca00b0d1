#include "points/segment_runner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "points/mapped_release.h"

namespace qrs {

namespace {

// The threads of one RunSegments: each claims the next segment whose slot
// is free, loads and scans it, and marks it ready; the calling thread merges
// the ready ones in file order, and works like the others while the next
// to merge is not ready.
class SegmentRunner {
 public:
  SegmentRunner(const PointSource& f, WorkerPool& pool, int64_t max_segments, SegmentPass& pass)
      : f_(f),
        stream_(!f.Positional()),
        pool_(pool),
        max_segments_(max_segments),
        pass_(pass),
        segs_(SegmentSlots(pool)),
        ready_(segs_.size(), 0),
        mapped_release_(static_cast<int64_t>(pool.size())) {}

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
      f_.Load(k, s);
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
      const Segment& s = segs_[Slot(k)];
      mapped_release_.Merged(k, s.loaded && s.mapped, ends, &let_go_begin, &let_go_end);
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

  const PointSource& f_;
  const bool stream_;
  WorkerPool& pool_;
  const int64_t max_segments_;
  SegmentPass& pass_;
  std::vector<Segment> segs_;

  std::mutex mu_;
  std::condition_variable changed_;
  uint64_t events_ = 0;        // count of Changed() calls
  std::vector<char> ready_;    // by slot: its segment is loaded and scanned
  int64_t next_ = 0;           // the next segment to claim
  int64_t merged_ = 0;         // segments merged
  MappedRelease mapped_release_;  // on the calling thread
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

bool RunSegments(const PointSource& source, WorkerPool& pool, int64_t max_segments, SegmentPass& pass) {
  if (max_segments <= 0) return true;
  SegmentRunner runner(source, pool, max_segments, pass);
  return runner.Run();
}

}  // namespace qrs
