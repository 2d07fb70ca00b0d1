// The cores this process may use.
#pragma once

namespace qrs {

// How many threads the passes should use: the cores this process may run on
// (its affinity mask), lowered to a CPU quota of its cgroup where one is set
// (cpu.max, or cpu.cfs_quota_us / cpu.cfs_period_us), rounded up; at least 1.
int UsableCores();

}  // namespace qrs
