// The passes over the segments of a point file: a segment cut short or
// not loaded, a failure in any part of a pass, and the order in which help,
// Scanned and the letting go of mapped bytes follow the merges.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/text_source.h"
#include "base/worker_pool.h"
#include "engine/extent_survey.h"
#include "platform/input_file.h"
#include "points/segments.h"
#include "support/awkward_text.h"
#include "support/point_files.h"

namespace qrs {
namespace {

using test_support::AwkwardText;
using test_support::PointFiles;

#ifndef _WIN32
// A mapped file cut short while a segment of it is scanned: that segment
// fails with a message, as a segment that could not be read does, instead
// of a bus error or a result made from the zeros read in its place; the
// data ends there. Segments loaded after the cut read the file as it now
// is, by ReadAt.
TEST_F(PointFiles, AFileCutShortDuringAScanFailsItsSegment) {
  const std::string text = AwkwardText(150000, 3);
  ASSERT_GT(text.size(), static_cast<size_t>(3 * kSegmentBytes));
  class CutsTheFile : public SegmentPass {
   public:
    explicit CutsTheFile(std::string path) : path_(std::move(path)) {}
    void Scan(size_t, const Segment& s) override {
      if (s.index == 1) std::filesystem::resize_file(path_, kSegmentBytes + kSegmentBytes / 2);
      for (const char* p = s.first(); p < s.stop(); ++p) sum_ += static_cast<unsigned char>(*p);
    }
    Next Merge(size_t, const Segment& s) override {
      statuses.push_back(s.status);
      whys.push_back(s.why);
      return Next::kGoOn;
    }
    std::vector<Segment::Status> statuses;
    std::vector<std::string> whys;

   private:
    std::string path_;
    uint64_t sum_ = 0;
  };
  const std::string name = NativePath(Write("cut", text));
  InputFile f;
  std::string why;
  ASSERT_TRUE(f.Open(name, &why)) << why;
  int64_t size = 0;
  ASSERT_NE(f.Mapped(&size), nullptr);
  WorkerPool pool(1);
  CutsTheFile pass(name);
  EXPECT_TRUE(RunSegments(f, false, pool, std::numeric_limits<int64_t>::max(), pass));
  EXPECT_EQ(pass.statuses, (std::vector<Segment::Status>{Segment::Status::kOk, Segment::Status::kReadError}));
  ASSERT_EQ(pass.whys.size(), 2u);
  EXPECT_EQ(pass.whys[1], "part of it could no longer be read (was it cut short during the conversion?)");
  EXPECT_TRUE(f.CutShort());
  EXPECT_EQ(f.Mapped(&size), nullptr);  // read by ReadAt from now on

  // A survey of the file cut short since it was mapped reads it as it now
  // is: as a survey of the file opened anew and only read.
  SetFileMapping(false);
  InputFile now;
  ASSERT_TRUE(now.Open(name, &why)) << why;
  SetFileMapping(true);
  std::string err, err_now;
  SurveyResult r, r_now;
  bool ok = SurveyExtent(f, name, SurveyOptions(), pool, nullptr, &r, &err);
  EXPECT_EQ(ok, SurveyExtent(now, name, SurveyOptions(), pool, nullptr, &r_now, &err_now));
  EXPECT_EQ(err, err_now);
  EXPECT_EQ(r.records, r_now.records);
  EXPECT_GT(r.records, 0);
}
#endif

// A pass may go on past a segment that could not be loaded: the data ends
// there, and RunSegments returns once it is merged.
TEST(SegmentRunner, TheDataEndsAtASegmentThatCouldNotBeLoaded) {
  class FailsFromTheSecondSegment : public TextSource {
   public:
    bool ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const override {
      *got = 0;
      if (offset >= kSegmentBytes) {
        *err = "no such sector";
        return false;
      }
      for (; *got < n; ++*got) buf[*got] = (offset + static_cast<int64_t>(*got)) % 8 == 7 ? '\n' : '1';
      return true;
    }
    bool Positional() const override { return true; }
  };
  class GoesOn : public SegmentPass {
   public:
    void Scan(size_t, const Segment&) override {}
    Next Merge(size_t, const Segment& s) override {
      statuses.push_back(s.status);
      return Next::kGoOn;
    }
    std::vector<Segment::Status> statuses;
  };
  FailsFromTheSecondSegment source;
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    GoesOn pass;
    EXPECT_TRUE(RunSegments(source, false, pool, std::numeric_limits<int64_t>::max(), pass));
    EXPECT_EQ(pass.statuses, (std::vector<Segment::Status>{Segment::Status::kOk, Segment::Status::kReadError}));
  }
}

// Text held in memory, read at any offset by any thread.
// As a stream (not Positional), it counts the reads that began while
// another was under way.
class TextInMemory : public TextSource {
 public:
  explicit TextInMemory(std::string text, bool positional = true)
      : text_(std::move(text)), positional_(positional) {}
  bool ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string*) const override {
    if (reading_.fetch_add(1) != 0) overlapped_.fetch_add(1);
    size_t at = std::min(static_cast<size_t>(offset), text_.size());
    *got = std::min(n, text_.size() - at);
    std::memcpy(buf, text_.data() + at, *got);
    reading_.fetch_sub(1);
    return true;
  }
  bool Positional() const override { return positional_; }
  int overlapped() const { return overlapped_.load(); }

 private:
  std::string text_;
  bool positional_;
  mutable std::atomic<int> reading_{0}, overlapped_{0};
};

// A pass that fails at segment `at` in one of the ways a pass can: an
// exception in Scan, Merge or Help, or a Merge that says so. Its Merge
// reads the text, as a pass does for a message.
class FailingPass : public SegmentPass {
 public:
  enum How { kThrowInScan, kThrowInMerge, kThrowInHelp, kMergeFails };
  FailingPass(How how, int64_t at, const TextSource& text) : how_(how), at_(at), text_(text) {}

  void Scan(size_t, const Segment& s) override {
    if (how_ == kThrowInScan && s.index == at_) throw std::runtime_error("scan");
  }
  Next Merge(size_t, const Segment& s) override {
    char c;
    size_t got = 0;
    std::string why;
    text_.ReadAt(s.base, &c, 1, &got, &why);
    if (s.index == at_ && how_ == kThrowInMerge) throw std::runtime_error("merge");
    if (s.index == at_ && how_ == kMergeFails) return Next::kFail;
    merged_.store(s.index + 1);
    return Next::kGoOn;
  }
  bool Help() override {
    if (how_ == kThrowInHelp && merged_.load() > at_) throw std::runtime_error("help");
    return false;
  }
  int64_t merged() const { return merged_.load(); }

 private:
  const How how_;
  const int64_t at_;
  const TextSource& text_;
  std::atomic<int64_t> merged_{0};
};

// Whatever fails, in whichever segment, RunSegments comes back with it once
// every thread has stopped, and the pool works on; a stream is read by one
// thread at a time.
TEST(SegmentRunner, AFailureStopsEveryThread) {
  std::string text;
  while (text.size() < static_cast<size_t>(6 * kSegmentBytes)) text += "500000 4100000 12.5\n";
  const char* names[] = {"scan", "merge", "help", "failed merge"};
  for (bool positional : {true, false}) {
    TextInMemory source(text, positional);
    int64_t segments = 0;
    {
      WorkerPool pool(4);
      FailingPass whole(FailingPass::kMergeFails, -1, source);
      ASSERT_TRUE(RunSegments(source, false, pool, std::numeric_limits<int64_t>::max(), whole));
      segments = whole.merged();
      ASSERT_GE(segments, 6);
    }
    for (int threads : {1, 2, 3, 16}) {
      WorkerPool pool(threads);
      for (FailingPass::How how : {FailingPass::kThrowInScan, FailingPass::kThrowInMerge, FailingPass::kThrowInHelp,
                                   FailingPass::kMergeFails}) {
        for (int64_t at : {int64_t{0}, segments / 2, segments - 1}) {  // the first, one in the middle, the last
          SCOPED_TRACE(::testing::Message() << names[how] << " at " << at << ", " << threads << " threads"
                                            << (positional ? "" : ", stream"));
          FailingPass pass(how, at, source);
          std::string thrown;
          bool ok = true;
          try {
            ok = RunSegments(source, false, pool, std::numeric_limits<int64_t>::max(), pass);
          } catch (const std::runtime_error& e) {
            thrown = e.what();
          }
          if (how == FailingPass::kMergeFails) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(thrown, "");
          } else {
            EXPECT_EQ(thrown, names[how]);
          }
          std::atomic<int> jobs{0};
          pool.Run(8, [&](size_t) { jobs.fetch_add(1); });
          EXPECT_EQ(jobs.load(), 8);
        }
      }
    }
    if (!positional) {
      EXPECT_EQ(source.overlapped(), 0);
    }
  }
}

// Help that a pool thread takes after the first merge and holds until the
// calling thread, with every segment merged, has found it held and given up
// (as a pass does that skips work another thread holds): the help done must
// still cover every segment when RunSegments returns.
class HelpHeldAcrossTheLastMerge : public SegmentPass {
 public:
  explicit HelpHeldAcrossTheLastMerge(int64_t segments) : segments_(segments) {}

  void Scan(size_t, const Segment&) override {}
  Next Merge(size_t, const Segment& s) override {
    if (s.status != Segment::Status::kOk) return Next::kFail;
    std::unique_lock<std::mutex> lock(mu_);
    // The last merge waits for the pool thread to hold the help of the
    // segments before.
    if (s.index + 1 == segments_) changed_.wait(lock, [&] { return held_; });
    merged_ = s.index + 1;
    changed_.notify_all();
    return Next::kGoOn;
  }
  bool Help() override {
    std::unique_lock<std::mutex> lock(mu_);
    const bool caller = std::this_thread::get_id() == caller_;
    if (done_ == merged_) return false;
    if (busy_) {
      if (caller && merged_ == segments_) skipped_ = true;
      changed_.notify_all();
      return false;
    }
    if (caller && merged_ < segments_) return false;  // the pool thread takes this one
    const int64_t upto = merged_;
    busy_ = true;
    if (!caller && !held_) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return skipped_; });
    }
    done_ = upto;
    busy_ = false;
    return true;
  }

  int64_t done() const {
    std::lock_guard<std::mutex> lock(mu_);
    return done_;
  }
  bool skipped() const {
    std::lock_guard<std::mutex> lock(mu_);
    return skipped_;
  }

 private:
  const int64_t segments_;
  const std::thread::id caller_ = std::this_thread::get_id();
  mutable std::mutex mu_;
  std::condition_variable changed_;
  int64_t merged_ = 0, done_ = 0;  // segments merged, and those whose help is done
  bool busy_ = false, held_ = false, skipped_ = false;
};

TEST(SegmentRunner, HelpTakenBeforeTheLastMergeIsFinished) {
  std::string text;
  while (text.size() < static_cast<size_t>(2 * kSegmentBytes + kSegmentBytes / 2)) text += "500000 4100000 12.5\n";
  TextInMemory source(text);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    WorkerPool pool(2);
    ASSERT_EQ(pool.size(), 2);
    HelpHeldAcrossTheLastMerge pass(3);
    ASSERT_TRUE(RunSegments(source, false, pool, 3, pass));
    EXPECT_TRUE(pass.skipped());  // the calling thread found the help held
    EXPECT_EQ(pass.done(), 3);
  }
}

// Scanned runs once the merge may take its segment: a pass whose Scanned
// waits, on a pool thread, for the merge of that very segment still ends,
// with every segment scanned also Scanned, once (and those claimed past the
// end of the data, which no merge takes, too).
TEST(SegmentRunner, ScannedRunsOnceTheMergeMayTakeTheSegment) {
  class WaitsForItsMerge : public SegmentPass {
   public:
    void Scan(size_t, const Segment&) override {
      // The calling thread is slow, so that pool threads scan most segments.
      if (std::this_thread::get_id() == caller_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Next Merge(size_t, const Segment& s) override {
      std::lock_guard<std::mutex> lock(mu_);
      merged_ = s.index + 1;
      changed_.notify_all();
      return Next::kGoOn;
    }
    void Scanned(int64_t k) override {
      std::unique_lock<std::mutex> lock(mu_);
      if (k >= static_cast<int64_t>(scanned.size())) return;  // past the end
      ++scanned[static_cast<size_t>(k)];
      if (std::this_thread::get_id() == caller_) return;
      ++waited;
      if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return merged_ > k; })) ++timed_out;
    }
    std::vector<int> scanned = std::vector<int>(6, 0);
    int waited = 0, timed_out = 0;

   private:
    const std::thread::id caller_ = std::this_thread::get_id();
    std::mutex mu_;
    std::condition_variable changed_;
    int64_t merged_ = 0;
  };
  std::string text;
  while (text.size() < static_cast<size_t>(5 * kSegmentBytes + kSegmentBytes / 2)) text += "500000 4100000 12.5\n";
  TextInMemory source(text);
  int waited = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    WorkerPool pool(3);
    WaitsForItsMerge pass;
    ASSERT_TRUE(RunSegments(source, false, pool, std::numeric_limits<int64_t>::max(), pass));
    EXPECT_EQ(pass.scanned, std::vector<int>(6, 1));
    EXPECT_EQ(pass.timed_out, 0);
    waited += pass.waited;
  }
  EXPECT_GT(waited, 0);  // pool threads did wait in Scanned
}

// The mapped bytes of the segments merged are let go, each byte once, up to
// the end of the text, and never before every segment they belong to is
// merged, whichever thread lets them go.
TEST(SegmentRunner, MappedBytesAreLetGoOnceTheirSegmentsAreMerged) {
  class MappedText : public TextSource {
   public:
    explicit MappedText(std::string text) : text_(std::move(text)) {}
    bool ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string*) const override {
      size_t at = std::min(static_cast<size_t>(offset), text_.size());
      *got = std::min(n, text_.size() - at);
      std::memcpy(buf, text_.data() + at, *got);
      return true;
    }
    bool Positional() const override { return true; }
    const char* Mapped(int64_t* size) const override {
      *size = static_cast<int64_t>(text_.size());
      return text_.data();
    }
    void LetGo(int64_t offset, size_t n) const override {
      std::lock_guard<std::mutex> lock(mu_);
      ranges_.push_back({offset, offset + static_cast<int64_t>(n)});
      if (offset + static_cast<int64_t>(n) > merged.load() * kSegmentBytes) ++early_;
      let_go_to_ = std::max(let_go_to_, offset + static_cast<int64_t>(n));
    }
    // At a merge: how many segments merged before are not let go yet.
    void Merged(int64_t k) const {
      std::lock_guard<std::mutex> lock(mu_);
      most_behind_ = std::max(most_behind_, k - let_go_to_ / kSegmentBytes);
    }
    int64_t most_behind() const {
      std::lock_guard<std::mutex> lock(mu_);
      return most_behind_;
    }
    std::vector<std::pair<int64_t, int64_t>> ranges() const {
      std::lock_guard<std::mutex> lock(mu_);
      return ranges_;
    }
    int early() const {
      std::lock_guard<std::mutex> lock(mu_);
      return early_;
    }
    size_t size() const { return text_.size(); }
    mutable std::atomic<int64_t> merged{0};

   private:
    std::string text_;
    mutable std::mutex mu_;
    mutable std::vector<std::pair<int64_t, int64_t>> ranges_;
    mutable int early_ = 0;
    mutable int64_t let_go_to_ = 0, most_behind_ = 0;
  };
  class CountsMerges : public SegmentPass {
   public:
    explicit CountsMerges(const MappedText& text) : text_(text) {}
    void Scan(size_t, const Segment&) override {}
    Next Merge(size_t, const Segment& s) override {
      text_.Merged(s.index);
      text_.merged.store(s.index + 1);
      return Next::kGoOn;
    }

   private:
    const MappedText& text_;
  };
  std::string text;
  while (text.size() < static_cast<size_t>(20 * kSegmentBytes + kSegmentBytes / 3)) text += "500000 4100000 12.5\n";
  for (int threads : {1, 2, 5, 15}) {
    SCOPED_TRACE(threads);
    MappedText source(text);
    WorkerPool pool(threads);
    CountsMerges pass(source);
    ASSERT_TRUE(RunSegments(source, false, pool, std::numeric_limits<int64_t>::max(), pass));
    EXPECT_EQ(source.merged.load(), 21);
    EXPECT_EQ(source.early(), 0);
    std::vector<std::pair<int64_t, int64_t>> ranges = source.ranges();
    std::sort(ranges.begin(), ranges.end());
    ASSERT_FALSE(ranges.empty());
    int64_t covered = 0;
    for (const auto& [begin, end] : ranges) {
      EXPECT_EQ(begin, covered);
      covered = end;
    }
    EXPECT_GE(covered, static_cast<int64_t>(source.size()));
    // With one thread, the one that merges lets go as it goes: two segments
    // at a time.
    if (threads == 1) {
      EXPECT_LE(source.most_behind(), 2);
    }
  }
}

}  // namespace
}  // namespace qrs
