/*
 * Joins what the scanning threads left in their parts into one result, in file order. Merge
 * completes the record cut between two segments, compares the segment with its first reading and
 * publishes it through merged_. Help then writes the cells left over, stripe by stripe, and
 * publishes that through written_. Released takes the lowest of these counters, which Progressed
 * needs to tell which lines are final, and Finish compares the totals at the end.
 */
#include "engine/place_pass.h"

#include <algorithm>

#include "base/text_format.h"

namespace qrs {

PlacePass::PlacePass(const PointSource& source, SurveyResult& survey, const Placer& placer,
                     const LineOwners& owners, const PlaceRule& rule, CellWriter& writer, WorkerPool& pool,
                     Progress* progress, PlaceResult* result, std::string* err)
    : source_(source),
      text_(dynamic_cast<const TextPoints*>(&source)),
      rule_(rule),
      changed_(source.name() + ": the input file changed during the conversion"),
      survey_(survey),
      placer_(placer),
      owners_(owners),
      writer_(writer),
      parts_(SegmentSlots(pool)),
      stripe_mu_(new std::mutex[placer.stripes()]),
      written_(new std::atomic<int64_t>[placer.stripes()]),
      before_(survey.segments.size() + 1, 0),
      progress_(progress),
      result_(result),
      err_(err) {
  // Scan takes from before_ how many numbers finish an earlier record: after a segment of 7
  // numbers, before_ is 7 and the next one leads with (3 - 7 % 3) % 3 = 2.
  for (size_t k = 0; k < survey.segments.size(); ++k) before_[k + 1] = before_[k] + survey.segments[k].numbers;
  for (size_t t = 0; t < placer.stripes(); ++t) written_[t].store(0, std::memory_order_relaxed);
}

SegmentPass::Next PlacePass::Merge(size_t slot, const Segment& s) {
  const FileSegment& was = survey_.segments[static_cast<size_t>(s.index)];
  // A segment placed from kept numbers has no description of its own, and its slot may still hold
  // an older one; with the first pass's copied in, the comparison at the end of Merge holds.
  if (!s.loaded) parts_[slot].cut = was;  // as the first pass read it
  if (s.status != Segment::Status::kOk) {
    *err_ = s.status == Segment::Status::kReadError ? source_.LoadError(s)
                                                    : changed_ + " (" + source_.LoadError(s) + ")";
    return Next::kFail;
  }
  PlacePart& r = parts_[slot];
  if (r.code != ScanCode::kOk) {
    *err_ = changed_ + " (" + source_.MessageAt(r.stop_offset, ScanProblem(r.code), false) + ")";
    return Next::kFail;
  }
  bool outside = r.outside;
  // pending_ holds the tail of the segments before. A segment too short to finish the record
  // leaves fewer than 3 numbers here, and the next one goes on filling it.
  for (size_t j = 0; j < r.nlead; ++j) pending_[npending_++] = r.lead[j];
  if (npending_ == 3) {
    switch (placer_.Place(pending_[0], pending_[1], pending_[2], &r.first)) {
      case Placer::Where::kCell: {
        r.first_stripe = placer_.StripeOf(r.first.line);
        // Written after the merge, in file order with the shared lines:
        // its line must be one no later segment writes at once.
        int64_t owner = owners_.Owner(r.first.line);
        // A negative owner (a shared line) passes the first test. This segment's own line passes
        // only with two lead numbers: Y was then read here, and the scan held back its other cells
        // on that line, so that this record can still go before them.
        r.has_first = owner < s.index || (owner == s.index && r.nlead == 2);
        outside = outside || !r.has_first;
        if (rule_.gather != nullptr) rule_.gather->push_back({pending_[0], pending_[1], pending_[2]});
        break;
      }
      case Placer::Where::kNowhere: ++result_->not_placed; break;
      case Placer::Where::kBeyond:
        ++result_->not_placed;
        ++result_->beyond;
        break;
      case Placer::Where::kOutside: outside = true; break;
    }
    npending_ = 0;
  }
  if (outside) {
    *err_ = changed_ + " (a record lies outside the extent its first reading gave)";
    return Next::kFail;
  }
  result_->not_placed += r.not_placed;
  result_->beyond += r.beyond;
  // After the joined record above, which comes first in the file.
  if (rule_.gather != nullptr) rule_.gather->insert(rule_.gather->end(), r.gathered.begin(), r.gathered.end());
  for (size_t j = 0; j < r.ntail; ++j) pending_[npending_++] = r.tail[j];
  numbers_ += r.count;
  bytes_ = r.cut.end;
  // Its cells may be written now (even those of a segment that moved, the
  // conversion failing then): the runner waits for the writes of every
  // segment merged.
  merged_.store(s.index + 1, std::memory_order_release);
  if (r.cut.begin != was.begin || r.cut.end != was.end || r.cut.numbers != was.numbers ||
      r.cut.checksum != was.checksum) {
    // The message is left to Finish, which looks at the number of records before it reports this
    // place.
    moved_at_ = was.begin;
    return Next::kEnd;
  }
  return Next::kGoOn;
}

void PlacePass::Progressed() {
  result_->records = numbers_ / 3;
  if (progress_ != nullptr) progress_->Reached(result_->records, bytes_);
  if (rule_.lines_final != nullptr) {
    // Counts segments written in every stripe, not just merged, since a merged segment may still
    // have cells waiting for Help.
    int64_t n = owners_.FinalLines(Released(merged_.load(std::memory_order_acquire)), final_lines_);
    if (n > final_lines_) {
      // The cells are finished before lines_final hears of them.
      writer_.Finish(final_lines_, n, rule_.empty);
      final_lines_ = n;
      rule_.lines_final->Reached(n);
    }
  }
}

bool PlacePass::Help() {
  const size_t stripes = placer_.stripes();
  const size_t from = next_stripe_.fetch_add(1, std::memory_order_relaxed);
  bool helped = false;
  for (size_t u = 0; u < stripes; ++u) {
    size_t t = (from + u) % stripes;
    // A look without the lock, to pass over stripes with nothing to write.
    if (written_[t].load(std::memory_order_acquire) >= merged_.load(std::memory_order_acquire)) continue;
    // A stripe held by another thread is skipped rather than waited for.
    std::unique_lock<std::mutex> lock(stripe_mu_[t], std::try_to_lock);
    if (!lock.owns_lock()) continue;
    // Read again under the lock, as another thread may have moved the stripe on since the first
    // look.
    int64_t k = written_[t].load(std::memory_order_relaxed);
    const int64_t upto = merged_.load(std::memory_order_acquire);
    for (; k < upto; ++k) {
      const PlacePart& r = parts_[static_cast<size_t>(k) % parts_.size()];
      // The joined record begins before the segment's other records, so its cell goes first to
      // keep the file order.
      if (r.has_first && r.first_stripe == t) writer_.Put(r.first);
      r.cells.Write(t, writer_);
    }
    // Stored after the writes, so that whoever reads the count in Released finds those cells in
    // the grid.
    written_[t].store(k, std::memory_order_release);
    helped = true;
  }
  return helped;
}

int64_t PlacePass::Released(int64_t merged) const {
  int64_t done = merged;
  // The slowest stripe decides: with 10 segments merged and stripes at 10, 7 and 9, the answer is
  // 7. Help reads parts_ by segment number modulo their count, so a part must not be reused before
  // its segment is counted here.
  for (size_t t = 0; t < placer_.stripes(); ++t) done = std::min(done, written_[t].load(std::memory_order_acquire));
  return done;
}

bool PlacePass::Finish() {
  int64_t expected = survey_.records, got = result_->records;
  if (got != expected || npending_ != 0) {
    *err_ = changed_ + " (" + FormatD(expected) + " records at the first reading, " +
            (got > expected ? "more" : FormatD(got) + (npending_ != 0 ? " and a part" : "")) + " at the second)";
    return false;
  }
  // Reached with the right number of records, so this catches text that changed without changing
  // their count.
  if (moved_at_ >= 0 || numbers_ != before_.back()) {
    *err_ = changed_ + " (its text differs from byte " + FormatD(std::max<int64_t>(moved_at_, 0)) + " on)";
    return false;
  }
  return true;
}

}  // namespace qrs
