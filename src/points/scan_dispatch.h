// The scan of a segment's records, and which compilation of it runs: the
// AVX2 one on a CPU that has it, unless told otherwise, or the baseline.
#pragma once

#include "base/checksum.h"
#include "points/byte_classes.h"
#include "points/number_scan.h"
#include "points/record_format.h"
#include "points/segment_cut.h"

namespace qrs {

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

}  // namespace qrs
