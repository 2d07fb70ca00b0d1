// The point file read in segments of about a megabyte, cut at white space,
// which the threads of a pool load and scan at the same time while the
// calling thread takes their results in file order. Records are the numbers
// taken three at a time in file order, whatever the segments, so every pass
// gives what a plain front-to-back reading gives; a pass keeps the numbers
// of a record that straddles two segments in its in-order merge.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/checksum.h"
#include "points/number_scan.h"
#include "points/record_format.h"
#include "base/text_source.h"
#include "base/worker_pool.h"

namespace qrs {

// Nominal size of the segments the file is cut into.
inline constexpr int64_t kSegmentBytes = int64_t{1} << 20;
// The longest run of text without white space the reader accepts.
inline constexpr size_t kMaxWordBytes = size_t{16} << 20;

// A piece of the point file as the first pass read it: the second pass
// reads the same pieces and expects the same bytes and so the same count of
// numbers in each.
struct FileSegment {
  int64_t begin = 0;  // file offset of its first byte
  int64_t end = 0;    // file offset just past its last byte
  int64_t numbers = 0;
  uint64_t checksum = 0;  // of its bytes
  // The least and greatest Y among its numbers (a record's Y may lie here
  // while its X lies in the segment before); y_lo > y_hi when it has none.
  double y_lo = 1.0, y_hi = 0.0;
};

// One segment of the file in memory. Segment k covers the bytes from the
// first cut (white space or Ctrl-Z; with `lines`, a line end or Ctrl-Z) at
// or after k * kSegmentBytes to the first cut at or after (k + 1) *
// kSegmentBytes, so that neighbours agree on their common edge without
// looking at each other.
struct Segment {
  enum class Status { kOk, kReadError, kNoWhiteSpace };

  // The file's bytes from offset `base`: in `bytes`, read into it, or in the
  // source's mapping.
  const char* data = nullptr;
  bool mapped = false;            // data lies in the source's mapping
  std::unique_ptr<char[]> bytes;  // not zero-filled
  size_t capacity = 0;
  int64_t index = 0;
  int64_t base = 0;
  size_t begin = 0, end = 0;  // the segment's data within `bytes`
  bool last = false;          // the data ends here (end of file or Ctrl-Z)
  bool lines = false;         // cut at line ends
  Status status = Status::kOk;
  std::string why;

  const char* first() const { return data + begin; }
  const char* stop() const { return data + end; }
  int64_t OffsetOf(const char* p) const { return base + (p - data); }
  // The segment's place in the file, `numbers` and `checksum`.
  FileSegment Describe(int64_t numbers, uint64_t checksum) const;

  // Scans the segment's data in pieces of about 64 KiB, each ended by a cut
  // (white space, or a line end for a file of lines), with scan(first,
  // last), which returns a RangeScan; each piece goes into `checksum` (when
  // not null) just before it is scanned, while its bytes are in the core's
  // cache. Stops at
  // the first piece whose scan fails, and returns its RangeScan.
  template <class Scan>
  RangeScan ScanInPieces(ChecksumStream* checksum, Scan&& scan) const;

  // Loads segment k of f.
  void Load(const TextSource& f, int64_t k, bool lines);
  // Stands for segment k without its bytes, when a pass has what it needs
  // of it already; `last` as the pass knows it.
  void Skip(int64_t k, bool is_last);
  bool loaded = false;  // false after Skip
};

template <class Scan>
RangeScan Segment::ScanInPieces(ChecksumStream* checksum, Scan&& scan) const {
  constexpr size_t kPiece = size_t{64} << 10;
  const char* p = first();
  const char* data_end = stop();
  for (;;) {
    const char* cut = data_end;
    if (static_cast<size_t>(data_end - p) > kPiece) {
      cut = p + kPiece;
      while (cut < data_end && !(lines ? *cut == '\n' : IsSpace(*cut))) ++cut;
    }
    if (checksum != nullptr) checksum->Add(p, static_cast<size_t>(cut - p));
    RangeScan r = scan(p, cut);
    if (r.code != ScanCode::kOk || cut == data_end) return r;
    p = cut;
  }
}

// Scans the records of segment s as `format` says, in pieces (ScanInPieces),
// calling take(value, start) for each number; for a delimited file the lines
// are counted in *lines.
template <class Bytes = BaselineBytes, class Take>
RangeScan ScanRecords(const Segment& s, const RecordFormat& format, ChecksumStream* checksum, LineCounts* lines,
                      Take& take) {
  const bool file_start = s.OffsetOf(s.first()) == 0;
  return s.ScanInPieces(checksum, [&](const char* from, const char* to) {
    return format.delimited ? ScanLines(from, to, s.stop(), format, file_start && from == s.first(), lines, take)
                            : ScanNumbers<Bytes>(from, to, take);
  });
}

// Whether the scans take their AVX2 compilation on a CPU that has it, as
// they do unless told otherwise: the tests hold the other against it.
void SetAvx2Scans(bool allowed);
bool UseAvx2Scans();

#ifdef QRS_BYTE_CLASSES_AVX2
// ScanRecords compiled for AVX2, everything it calls inlined into it (and
// so compiled for AVX2 too).
template <class Take>
__attribute__((target(QRS_AVX2_TARGET), flatten)) RangeScan ScanRecordsAvx2(const Segment& s,
                                                                            const RecordFormat& format,
                                                                            ChecksumStream* checksum,
                                                                            LineCounts* lines, Take& take) {
  return ScanRecords<Avx2Bytes>(s, format, checksum, lines, take);
}
#endif

// ScanRecords by the fastest compilation this CPU runs.
template <class Take>
RangeScan ScanRecordsFastest(const Segment& s, const RecordFormat& format, ChecksumStream* checksum,
                             LineCounts* lines, Take& take) {
#ifdef QRS_BYTE_CLASSES_AVX2
  if (UseAvx2Scans()) return ScanRecordsAvx2(s, format, checksum, lines, take);
#endif
  return ScanRecords(s, format, checksum, lines, take);
}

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

// Runs `pass` over the segments of f (cut at line ends with `lines`) from
// the first on, until a Merge ends it or the data ends, reading at most
// `max_segments` segments. The threads of the pool load and scan segments
// in file order as slots come free, with no wait for one another; a stream
// (not Positional) is loaded one segment after the other, and no load runs
// while Merge does, so that Merge may read the file. Returns false when a
// Merge failed. An exception of a Scan, Help or Merge is thrown again here
// once every thread has stopped.
bool RunSegments(const TextSource& f, bool lines, WorkerPool& pool, int64_t max_segments, SegmentPass& pass);

// "path:line: what: "text"", with the line and text read back from the
// file. `rest` shows everything from `offset` to the end of the data, with
// white space shortened to single blanks; otherwise one word is shown.
std::string ErrorAt(const TextSource& f, const std::string& path, int64_t offset, const std::string& what,
                    bool rest);

// The message for a segment that could not be loaded.
std::string LoadError(const TextSource& f, const std::string& path, const Segment& s);

// What a scan code means, for a message.
const char* ScanProblem(ScanCode code);

}  // namespace qrs
