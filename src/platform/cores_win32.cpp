// The cores on Windows: the affinity mask, and a job object's CPU cap.
#include <bit>
#include <cstdint>

#include "platform/cores.h"
#include "platform/os_interface.h"
#include "platform/win32_calls.h"

namespace qrs {

int UsableCores() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  int cores = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask))
    cores = std::popcount(static_cast<uint64_t>(process_mask));
  if (cores < 1) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    cores = static_cast<int>(info.dwNumberOfProcessors);
  }
  // A job object's hard cap on CPU time, in hundredths of a percent of the
  // whole machine.
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr) &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) != 0 &&
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) != 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    int capped = platform::QuotaCores(static_cast<int64_t>(rate.CpuRate) * info.dwNumberOfProcessors, 10000);
    if (capped > 0 && capped < cores) cores = capped;
  }
  return cores < 1 ? 1 : cores;
}

}  // namespace qrs
