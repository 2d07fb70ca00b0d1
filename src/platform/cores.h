// The cores this process may use.
#pragma once

namespace qrs {

// How many threads the passes should use: the cores this process may run on
// (its affinity mask), lowered to a CPU quota of its cgroup where one is set
// (cpu.max, or cpu.cfs_quota_us / cpu.cfs_period_us), rounded up; at least 1.
int UsableCores();

// The most threads -j may ask for: kThreadsPerCore times the usable cores.
// More would only wait for the cores, each holding a stack and a heap of
// its own, and fill the system's table of processes.
constexpr int kThreadsPerCore = 8;
int MostThreads();

}  // namespace qrs
