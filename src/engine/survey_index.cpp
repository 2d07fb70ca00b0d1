/*
 * Reads a point file in two steps, so that the records of chosen tiles can be fetched without
 * loading every segment again. The first step goes through all segments in order and notes, for
 * each, how many numbers come before it and which tiles its records touch. The second uses the
 * tiles to choose the segments to load and the number counts to find where a record starts inside
 * one. Both rebuild records from the stream of numbers in the same way, since a record may begin
 * in one segment and end in a later one.
 */
#include "engine/survey_index.h"

#include <algorithm>

#include "base/text_format.h"
#include "points/segment_errors.h"

namespace qrs {

namespace {

// The numbers of consecutive segments taken three at a time, each record
// handed to `take(x, y, z, first_segment)` with the segment its X lies in.
template <class Fn>
class Triples : public NumberPieces {
 public:
  explicit Triples(Fn& take) : take_(take) {}
  // Segment k starts, with `skip` numbers of a record begun in a segment
  // not read to be left out (none when the segment before was read).
  void Start(int64_t k, int skip) {
    segment_ = k;
    skip_ = skip;
    if (skip > 0) held_ = 0;
  }
  void Take(const double* v, size_t n) override {
    size_t i = 0;
    // skip_ is a member because the numbers left out may be spread over several calls.
    for (; skip_ > 0 && i < n; ++i) --skip_;
    for (; i < n; ++i) {
      // Noted at X, because segment_ may have moved on by the time Z completes the record.
      if (held_ == 0) first_ = segment_;
      rec_[held_++] = v[i];
      if (held_ == 3) {
        held_ = 0;
        take_(rec_[0], rec_[1], rec_[2], first_);
      }
    }
  }
  int held() const { return held_; }

 private:
  Fn& take_;
  int64_t segment_ = 0, first_ = 0;
  int skip_ = 0;
  int held_ = 0;
  double rec_[3] = {0.0, 0.0, 0.0};
};

// Loads and reads segment k of `source` into `triples`; false with *err.
template <class T>
bool ReadSegment(const PointSource& source, int64_t k, Segment& s, T& triples, int64_t* numbers, std::string* err) {
  source.Load(k, &s);
  if (s.status != Segment::Status::kOk) {
    *err = source.LoadError(s);
    return false;
  }
  SegmentRead r;
  source.Read(s, triples, &r);
  // The bytes are given back only once Read is done with them, and before its code is tested, so a
  // segment that fails to scan is released too.
  if (s.data != nullptr && s.end > s.begin) source.LetGo(s.OffsetOf(s.first()), s.end - s.begin);
  if (r.code != ScanCode::kOk) {
    *err = source.MessageAt(r.stop, ScanProblem(r.code), false);
    return false;
  }
  *numbers = r.count;
  return true;
}

}  // namespace

bool IndexRecords(const PointSource& source, const TileLattice& lattice, InputIndex* index, std::string* err) {
  *index = InputIndex{};
  bool far = false;
  int64_t far_segment = 0;
  auto take = [&](double x, double y, double, int64_t first) {
    if (!lattice.Holds(x, y)) {
      if (!far) far_segment = first;
      // The callback cannot stop the read, so it raises a flag that is tested once the segment is
      // done; only the first such segment is kept for the message.
      far = true;
      return;
    }
    if (index->records == 0) {
      index->xmin = index->xmax = x;
      index->ymin = index->ymax = y;
    }
    ++index->records;
    index->xmin = std::min(index->xmin, x);
    index->xmax = std::max(index->xmax, x);
    index->ymin = std::min(index->ymin, y);
    index->ymax = std::max(index->ymax, y);
    const TileKey t = lattice.TileOf(x, y);
    ++index->tile_records[t];
    const int64_t now = static_cast<int64_t>(index->segment_tiles.size()) - 1;
    // A record is listed in each segment from the one holding its X to the one being read. If X
    // ends segment 4 and Y and Z open segment 5, both get the tile, so gathering that tile loads
    // both halves.
    for (int64_t k = first; k <= now; ++k) {
      std::vector<TileKey>& tiles = index->segment_tiles[static_cast<size_t>(k)];
      if (std::find(tiles.begin(), tiles.end(), t) == tiles.end()) tiles.push_back(t);
    }
  };
  Triples<decltype(take)> triples(take);
  Segment s;
  int64_t total = 0;
  for (int64_t k = 0;; ++k) {
    index->numbers_before.push_back(total);
    // Added before the segment is read, since the callback takes the last entry as the current
    // segment.
    index->segment_tiles.emplace_back();
    triples.Start(k, 0);
    int64_t n = 0;
    if (!ReadSegment(source, k, s, triples, &n, err)) return false;
    total += n;
    if (far) {
      *err = source.name() + ": a record lies too far from the origin for a tile of " +
             FormatShortest(lattice.TileSize()) + " m (in its segment " + FormatD(far_segment + 1) + ")";
      return false;
    }
    if (s.last) break;
  }
  // Numbers still held after the last segment mean an incomplete record: 10 numbers make three
  // records and leave one over.
  if (triples.held() != 0) {
    *err = source.name() + ": " + FormatD(total) + " numbers, not a whole number of X Y Z records";
    return false;
  }
  return true;
}

bool GatherRecords(const PointSource& source, const TileLattice& lattice, const InputIndex& index,
                   std::map<TileKey, TileRecordsTo>& wanted, std::string* err) {
  bool overflow = false;
  auto take = [&](double x, double y, double z, int64_t) {
    auto it = wanted.find(lattice.TileOf(x, y));
    if (it == wanted.end()) return;
    TileRecordsTo& to = it->second;
    // The room from `at` to `end` must hold three doubles for each record of the tile. A record
    // that finds less is not written, and the flag makes the call fail after this segment.
    if (to.end - to.at < 3) {
      overflow = true;
      return;
    }
    to.at[0] = x;
    to.at[1] = y;
    to.at[2] = z;
    to.at += 3;
  };
  Triples<decltype(take)> triples(take);
  const int64_t segments = static_cast<int64_t>(index.segment_tiles.size());
  const bool positional = source.Positional();
  Segment s;
  bool previous_read = false;
  for (int64_t k = 0; k < segments; ++k) {
    const std::vector<TileKey>& tiles = index.segment_tiles[static_cast<size_t>(k)];
    // A source that is not positional has all its segments read in order, wanted or not.
    const bool needed = !positional || std::any_of(tiles.begin(), tiles.end(), [&](const TileKey& t) {
                          return wanted.count(t) > 0;
                        });
    if (!needed) {
      previous_read = false;
      continue;
    }
    const int phase = static_cast<int>(index.numbers_before[static_cast<size_t>(k)] % 3);
    // With 7 numbers before this segment the phase is 1: one number of a record lies in the
    // segment before, so when that was not read the 2 that finish the record are left out.
    triples.Start(k, previous_read || phase == 0 ? 0 : 3 - phase);
    int64_t n = 0;
    if (!ReadSegment(source, k, s, triples, &n, err)) return false;
    const int64_t expected = (k + 1 < segments ? index.numbers_before[static_cast<size_t>(k + 1)] : -1) -
                             index.numbers_before[static_cast<size_t>(k)];
    // The last segment has no following entry to give its count, so it is checked only for still
    // being the last.
    if (overflow || (k + 1 < segments && n != expected) || (k + 1 == segments) != s.last) {
      *err = source.name() + ": the file changed since it was first read";
      return false;
    }
    previous_read = true;
  }
  return true;
}

}  // namespace qrs
