// The passes over the segments of a point file: the threads of a pool load
// and scan segments at the same time while the calling thread takes their
// results in file order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/worker_pool.h"
#include "points/point_source.h"
#include "points/segment_cut.h"

namespace qrs {

// What a pass does with the segments. Scan runs on any thread of the pool
// for a segment loaded without error (or skipped, NeedsBytes), with the slot
// its results go in; Merge runs on the calling thread, one segment at a
// time in file order, for every segment (loaded or not) and says whether to
// go on. Segment k has slot k % SegmentSlots(pool), which is used again for
// segment k + SegmentSlots(pool) once Merge took segment k and the pass
// has Released it.
class SegmentPass {
 public:
  enum class Next { kGoOn, kEnd, kFail };
  virtual ~SegmentPass() = default;
  virtual void Scan(size_t slot, const Segment& s) = 0;
  virtual Next Merge(size_t slot, const Segment& s) = 0;
  // On the thread that scanned segment k, once the merge may take it: work
  // that no merge waits for (memory given back, say). Segment k's slot may
  // hold another segment by then, and k may lie past the end of the data
  // (claimed before the end was known), a segment no merge takes.
  virtual void Scanned(int64_t k) { (void)k; }
  // On the calling thread, after every few merges, for progress.
  virtual void Progressed() {}
  // Work the pass leaves for after the merges of its segments (writing the
  // cells of merged segments, say): a thread that has nothing else to do
  // calls it. True when it did some; every thread calls it until it says
  // false once the last segment is merged.
  virtual bool Help() { return false; }
  // How many segments from the first the pass is done with, of the
  // `merged` first ones: their slots may take other segments. Once Help
  // has done all there is, it must be `merged`: the runner waits for that
  // after the last merge.
  virtual int64_t Released(int64_t merged) const { return merged; }
  // False when the pass has the numbers of segment k already, so that its
  // bytes are not read (Segment::Skip).
  virtual bool NeedsBytes(int64_t k) const {
    (void)k;
    return true;
  }
};

// How many slots a pass keeps results in: segments up to two for each
// thread are loaded and scanned ahead of the merges.
inline size_t SegmentSlots(const WorkerPool& pool) { return 2 * static_cast<size_t>(pool.size()); }

// Runs `pass` over the segments of `source` from the first on, until a Merge ends it or the data ends, reading at most
// `max_segments` segments. The threads of the pool load and scan segments
// in file order as slots come free, with no wait for one another; a stream
// (not Positional) is loaded one segment after the other, and no load runs
// while Merge does, so that Merge may read the file. Returns false when a
// Merge failed. An exception of a Scan, Help or Merge is thrown again here
// once every thread has stopped.
bool RunSegments(const PointSource& source, WorkerPool& pool, int64_t max_segments, SegmentPass& pass);

}  // namespace qrs
