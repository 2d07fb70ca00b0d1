/*
 * A process-wide switch and a CPU check together decide whether ScanRecordsFastest takes AVX2.
 */
#include "points/scan_dispatch.h"

#include <atomic>

namespace qrs {

namespace {

std::atomic<bool> g_avx2_scans{true};

}  // namespace

void SetAvx2Scans(bool allowed) { g_avx2_scans.store(allowed, std::memory_order_relaxed); }

bool UseAvx2Scans() {
#ifdef QRS_BYTE_CLASSES_AVX2
  // The CPU is asked once, on the first call.
  static const bool cpu = CpuHasAvx2();
  return cpu && g_avx2_scans.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

}  // namespace qrs
