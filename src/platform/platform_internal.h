// What the POSIX and the Windows forms of the platform layer share, none of
// it an OS call: result and lock file names, the table of files an interrupt
// removes, the fault point, and the reading of a cgroup CPU quota.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrs::platform {

// A name with a NUL byte would be cut short by the system: sets *err.
bool HasNul(const std::string& path, std::string* err);

// Where the last backslash or slash of a path is, +1; 0 if none.
size_t NameStart(const std::string& path);

// ".N.ext.<random>.tmp" beside "…\N.ext".
std::string TempNameFor(const std::string& final_path, const std::string& random);
// ".B.lock" beside "…\B".
std::string LockNameFor(const std::string& base);
// The folder part of a path, with its last separator ("" if none).
std::string FolderOf(const std::string& path);

// n lowercase hexadecimal digits, unpredictable from one call to the next.
std::string RandomHex(int n);

// The files an interrupt removes: a fixed table, so that the handler reads
// it without allocating or locking. Each slot is free, pending (its owner is
// creating, renaming or removing the file: the handler leaves it alone),
// ready (the file exists and belongs to this run) or being removed by the
// handler (its owner must not touch the file any more).
constexpr int kCleanupSlots = 512;
constexpr size_t kCleanupPathMax = 4096;
// Takes a free slot for `native`, pending. -1 and *err when none is free or
// the name is too long.
int ClaimCleanupSlot(const std::string& native, std::string* err);
// pending -> ready: the file now exists.
void ArmCleanupSlot(int slot);
// ready -> pending, before the owner renames or removes the file; false
// when the interrupt handler has already taken it.
bool HoldCleanupSlot(int slot);
// Frees the slot, unless the handler has taken it.
void FreeCleanupSlot(int slot);
// For the interrupt handler (async-signal-safe: atomics only, besides the
// two functions given): removes every ready file with `remove`, and calls
// `pause` between rounds while a slot stays pending, a few rounds at most.
void RemoveRegisteredFiles(void (*remove)(const char* native), void (*pause)());

// The fault point: RASTERSMITH_FAIL_IO's value, or 0 when it is not a
// whole number >= 1 (unset included).
int64_t ParseFaultPoint(const char* value);
void ArmFaultPoint(int64_t at);
// Counts one output call; true, with *err set, when it is the one to fail.
bool InjectedFault(const char* kind, std::string* err);

// A whole number with optional white space around it ("-1\n", "100000\n").
bool ParseInteger(const std::string& text, int64_t* value);
// A cgroup v2 cpu.max text ("max 100000", "150000 100000"): true and the
// quota and period when it sets a quota.
bool ParseCpuMax(const std::string& text, int64_t* quota, int64_t* period);
// Whole cores for a quota over a period, rounded up; 0 when there is none
// (a quota or period <= 0, as cgroup v1 writes -1 for no quota).
int QuotaCores(int64_t quota, int64_t period);

// Why no module was loaded when none of `files` (the places tried, in
// order) exists: `reason` (the system's "no such file"), and the places
// after the first, which the caller names already.
std::string NoModuleAt(const std::string& reason, const std::vector<std::string>& files);

}  // namespace qrs::platform
