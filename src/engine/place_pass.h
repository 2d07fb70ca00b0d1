// The second pass as a pass over the segments of the point file: each
// segment placed on a thread of the pool, merged in file order, and the
// cells of shared lines written, a stripe of lines a thread, after the
// merges.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/progress.h"
#include "base/worker_pool.h"
#include "engine/cell_writer.h"
#include "engine/extent_survey.h"
#include "engine/kept_release.h"
#include "engine/line_owners.h"
#include "engine/place_segment.h"
#include "engine/placement.h"
#include "engine/record_placer.h"
#include "points/point_source.h"
#include "points/segments.h"

namespace qrs {

// The second pass over the segments the first recorded (RunSegments):
// Scan places a segment's records, Merge takes the segments in file order
// and checks that the file still gives what it gave the first pass, and
// Help writes the cells the segments left for after their merge.
class PlacePass : public SegmentPass {
 public:
  PlacePass(const PointSource& source, SurveyResult& survey, const Placer& placer,
            const LineOwners& owners, const PlaceRule& rule, CellWriter& writer, WorkerPool& pool,
            Progress* progress, PlaceResult* result, std::string* err);

  void Scan(size_t slot, const Segment& s) override {
    size_t lead = static_cast<size_t>((3 - before_[static_cast<size_t>(s.index)] % 3) % 3);
    size_t k = static_cast<size_t>(s.index);
    PlaceSegment(source_, text_, s, s.loaded ? nullptr : &survey_.numbers[k], lead, placer_, owners_, writer_,
                 &parts_[slot]);
  }

  // Once the merge may take the segment: giving back a batch of numbers
  // takes a while that the merge, and the threads held by it, need not
  // wait for (unless this thread is the one that merges).
  void Scanned(int64_t k) override {
    if (rule_.let_go_numbers && !NeedsBytes(k)) release_.Add(&survey_.numbers[static_cast<size_t>(k)]);
  }

  // The kept numbers placed and not yet given back, once the pass is done.
  void LetGoRest() { release_.Rest(); }

  bool NeedsBytes(int64_t k) const override { return survey_.kept[static_cast<size_t>(k)] == 0; }

  Next Merge(size_t slot, const Segment& s) override;

  void Progressed() override;

  // Lines from the first whose cells Progressed has made final.
  int64_t final_lines() const { return final_lines_; }

  // Writes the cells of shared lines of the merged segments, a stripe of
  // lines at a time, segment after segment within each stripe, so that
  // several threads write at once in file order.
  bool Help() override;

  int64_t Released(int64_t merged) const override;

  // After the last segment: the file must have given what it gave before.
  bool Finish();

 private:
  const PointSource& source_;
  const TextPoints* const text_;  // the source, when it is text
  const PlaceRule& rule_;
  const std::string changed_;
  SurveyResult& survey_;  // its numbers are let go with rule_.let_go_numbers
  const Placer& placer_;
  const LineOwners& owners_;
  CellWriter& writer_;
  std::vector<PlacePart> parts_;
  std::unique_ptr<std::mutex[]> stripe_mu_;             // held by the thread writing a stripe
  std::unique_ptr<std::atomic<int64_t>[]> written_;    // by stripe: segments whose cells there are written
  std::atomic<int64_t> merged_{0};                      // segments merged, whose cells may be written
  std::atomic<size_t> next_stripe_{0};                  // where the next Help starts, to spread the threads
  std::vector<int64_t> before_;  // numbers before each segment
  Progress* progress_;
  PlaceResult* result_;
  std::string* err_;
  int64_t numbers_ = 0;
  KeptRelease release_;  // the kept numbers placed, given back in batches
  int64_t bytes_ = 0;
  double pending_[3] = {0, 0, 0};
  size_t npending_ = 0;
  int64_t moved_at_ = -1;  // where the text first differs from the first pass's
  int64_t final_lines_ = 0;
};

}  // namespace qrs
