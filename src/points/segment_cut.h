// The point file cut into segments of about a megabyte at white space (or,
// for a file of lines, at line ends), each loaded on its own: neighbours
// agree on their common edge without looking at each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/checksum.h"
#include "base/text_source.h"
#include "points/byte_classes.h"
#include "points/number_scan.h"

namespace qrs {

// Nominal size of the segments the file is cut into. The fuzzing build
// makes it smaller (a multiple of the page size), so that the cut between
// two segments lies a few kilobytes into the text, not a megabyte.
#ifndef RASTERSMITH_SEGMENT_BYTES
#define RASTERSMITH_SEGMENT_BYTES (int64_t{1} << 20)
#endif
inline constexpr int64_t kSegmentBytes = RASTERSMITH_SEGMENT_BYTES;
// The longest run of text without white space the reader accepts.
inline constexpr size_t kMaxWordBytes = size_t{16} << 20;
// The byte that ends the data of a point file, whatever follows it.
inline constexpr char kCtrlZ = 0x1A;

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

}  // namespace qrs
