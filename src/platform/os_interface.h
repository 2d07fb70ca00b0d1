// The private interface between the two halves of the platform layer, for
// the files of src/platform alone. The OS-free half (the files without a
// suffix) holds the policy: result and lock file names, the table of files
// an interrupt removes and the order in which a file joins and leaves it,
// the fault point, the reading of a cgroup CPU quota. Each system's half
// (*_posix.cpp, *_win32.cpp) gives it the system calls below it: making,
// writing, flushing, renaming and removing a file, locking one, and holding
// interrupts off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

#include "platform/os_file.h"

namespace qrs::platform {

// ---- Given by the OS-free half ----

// A name with a NUL byte would be cut short by the system: sets *err.
bool HasNul(const std::string& path, std::string* err);

// Where the last backslash or slash of a path is, +1; 0 if none.
size_t NameStart(const std::string& path);

// ".N.ext.<random>.tmp" beside "…\N.ext".
std::string TempNameFor(const std::string& final_path, const std::string& random);
// ".N.ext.<random>.old" beside "…\N.ext": an earlier file kept aside.
std::string AsideNameFor(const std::string& final_path, const std::string& random);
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
// A slot for a folder, which an interrupt removes once the files of every
// other slot are gone.
int ClaimFolderSlot(const std::string& native, std::string* err);
// A slot for the file `native` of a folder opened as `dir` (a
// PrivateFolder's), which an interrupt removes through `dir`, whatever
// stands at the folder's name by then; pending like the above.
int ClaimSlotIn(OsFile dir, const std::string& native, std::string* err);
// A slot whose file an interrupt renames back onto `restore_to` instead of
// removing it (an earlier file kept aside), pending like the above.
int ClaimRestoreSlot(const std::string& native, const std::string& restore_to, std::string* err);
// ready -> pending, before the owner renames or removes the file; false
// when the interrupt handler has already taken it.
bool HoldCleanupSlot(int slot);
// Frees the slot, unless the handler has taken it.
void FreeCleanupSlot(int slot);
// For the interrupt handler (async-signal-safe: atomics only, besides the
// functions given): removes every ready file with `remove`, or renames it
// back with `restore` (ClaimRestoreSlot), or through its folder with
// `remove_in` (ClaimSlotIn), then the folders with
// `remove_folder` (ClaimFolderSlot), and calls `pause` between rounds
// while a slot stays pending, a few rounds at most.
void RemoveRegisteredFiles(void (*remove)(const char* native), void (*restore)(const char* from, const char* to),
                           void (*remove_in)(OsFile dir, const char* native),
                           void (*remove_folder)(const char* native), void (*pause)());

// What a removal takes for a file already gone: only the file missing, or
// also a folder of its path (which POSIX does not tell apart).
enum class Gone { kFile, kFileOrFolder };
// Removes the file at `path` that cleanup slot *slot guards (if any), and
// frees the slot; a file already gone (as `gone` says) is no failure.
bool RemoveGuarded(int* slot, const std::string& path, Gone gone, std::string* err);

// The interrupt's work, for each system's handler (async-signal-safe): every
// registered file removed, then "\nrastersmith: interrupted by <event>; the
// files of this run were removed\n" on standard error.
void RemoveFilesAndSay(const char* event);

// The fault point: RASTERSMITH_FAIL_IO's value, or 0 when it is not a
// whole number >= 1 (unset included).
int64_t ParseFaultPoint(const char* value);
void ArmFaultPoint(int64_t at);
// The hook: `command` run (by the shell) just before output call `at` goes on.
void ArmFaultHook(int64_t at, const char* command);
// Counts one output call; true, with *err set, when it is the one to fail.
bool InjectedFault(const char* kind, std::string* err);

// Counts a failure of the calling thread for want of file descriptors
// (DescriptorShortages), for each system's error texts.
void NoteDescriptorShortage();

// The test-only refusal of locks: RASTERSMITH_FAIL_LOCKS=ENOLCK makes every
// lock of a result file refused as by a file system without locks (NFS
// with no lock service); any other value, or none, leaves locks alone.
void ArmLockRefusal(const char* value);
bool LocksRefused();

// The text of a lock file held without the system's locks: "<pid> <host>\n".
std::string LockHolderText(int64_t pid, const std::string& host);
// The pid and host of such a text; false when it is not one.
bool ParseLockHolder(const std::string& text, int64_t* pid, std::string* host);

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

// ---- Given by each system's half ----

// The process: the handlers of InitProcess (and, on POSIX, the C library's
// heaps tuned), installed once at start.
void SetUpProcess();

// Holds the interrupts off this thread while a file of the cleanup table
// changes hands, so that the handler never runs in the middle of it here;
// on another thread it waits for the change to end. (POSIX blocks SIGINT,
// SIGTERM and SIGHUP; on Windows the console handler always runs on a
// thread of its own, and this does nothing.)
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

#ifndef _WIN32
 private:
  sigset_t saved_;
#endif
};

// For the interrupt handler, async-signal-safe: a file removed without a
// word, a pause of about a millisecond, a text written to standard error.
void RemoveQuietly(const char* native);
void RenameQuietly(const char* from, const char* to);
void PauseBriefly();
void WriteToStderr(const char* text);

// What a call that may be tried again came to: done, to be tried again
// (under another name, or after another run's change), or failed with *err.
enum class Attempt { kDone, kTryAgain, kFailed };

// Result files. Each returns false with *err the system's reason, unless it
// says otherwise.
// Whether a folder stands at `native`.
bool IsFolder(const std::string& native);
// Whether anything but a folder stands at `native` (a file, a link).
bool NonFolderAt(const std::string& native);
// A new file at `native` by exclusive creation, never through a link, for
// writing; kTryAgain (and *err untouched) when the name exists already.
Attempt CreateNewFile(const std::string& native, OsFile* file, std::string* err);
// The existing file at `native` opened again for writing.
bool OpenForWriting(const std::string& native, OsFile* file, std::string* err);
// All n bytes written.
bool WriteAllTo(OsFile file, const void* data, size_t n, std::string* err);
// OutputFile::Reserve's request, for a file open and bytes > 0.
void ReserveBytes(OsFile file, int64_t bytes);
// What was written put on the disk, for SyncData; and all of the file,
// for Finish.
bool SyncFileData(OsFile file, std::string* err);
bool FlushFile(OsFile file, std::string* err);
// Closed; the error the system gives reported, or not.
bool CloseFile(OsFile file, std::string* err);
void CloseQuietly(OsFile file);
// `from` renamed onto `to`, replacing whatever stands there.
bool RenameOnto(const std::string& from, const std::string& to, std::string* err);
// The file at `native` removed: true when it is, or was already gone as
// `gone` says; else *why is the system's reason.
bool RemoveFileAt(const std::string& native, Gone gone, std::string* why);
// The entries of `folder` ("" for the current one) put on the disk.
bool SyncFolder(const std::string& folder, std::string* err);
// A folder made at `native` (its parent must exist); kTryAgain (and *err
// untouched) when the name exists already.
Attempt MakeFolderAt(const std::string& native, std::string* err);

// Private folders (private_folder.h): `dir` is the folder as opened (POSIX)
// or kNoFile (Windows, which goes by the folder's name, `folder`). `access`
// is PrivateFolder::Access as a number: 0 read, 1 update, 2 create.
Attempt MakeFolder(const std::string& native, OsFile* dir, std::string* err);
bool OpenInFolder(OsFile dir, const std::string& folder, const std::string& name, int access, OsFile* file,
                  std::string* err);
bool SizeInFolder(OsFile dir, const std::string& folder, const std::string& name, int64_t* size);
bool RemoveInFolder(OsFile dir, const std::string& folder, const std::string& name, std::string* err);
bool RenameInFolder(OsFile dir, const std::string& folder, const std::string& from, const std::string& to,
                    std::string* err);
bool MoveOutOfFolder(OsFile dir, const std::string& folder, const std::string& name, const std::string& to,
                     std::string* err);
// The folder, empty by then, removed (ENOENT is no failure); `dir` closed.
bool RemoveFolder(OsFile dir, const std::string& native, std::string* err);
void RemoveFolderQuietly(const char* native);  // for the interrupt handler
// The file `native` of the folder opened as `dir` removed through it, for
// the interrupt handler (POSIX: unlinkat of its last name; Windows: by name).
void RemoveInFolderQuietly(OsFile dir, const char* native);
bool ReadAt(OsFile file, int64_t offset, void* data, size_t n, size_t* got, std::string* err);
bool WriteAt(OsFile file, int64_t offset, const void* data, size_t n, std::string* err);
bool FileSizeOf(OsFile file, int64_t* size, std::string* err);
bool CutAt(OsFile file, int64_t size, std::string* err);

// Result locks: the lock file at `native` opened (made if need be) and
// locked by this process alone. kTryAgain when another run removed the
// file meanwhile, so that the lock holds a file no longer there (nothing is
// then held); kFailed with *err, "another run is writing this result" when
// another holds the lock. The file holds the LockHolderText of this
// process. Where the file system has no locks (ENOLCK), the file itself is
// the lock: made by exclusive creation; one left by a process of this host
// that is no longer running (or empty, as its maker died before writing
// it) is removed and the lock tried again.
Attempt LockAt(const std::string& native, OsFile* file, std::string* err);

// ---- Given by the OS-free half, on the calls above ----

// The file at `native` made by make() (an Attempt) and registered for
// removal on interrupt, with interrupts held all along: a slot is claimed
// for it first, pending while make() runs, then ready, in *slot, when
// make() is done, and freed otherwise. kFailed with *err when no slot is
// free.
template <typename Make>
Attempt MakeRegistered(const std::string& native, int* slot, std::string* err, Make&& make) {
  InterruptsHeld held;
  const int claimed = ClaimCleanupSlot(native, err);
  if (claimed < 0) return Attempt::kFailed;
  const Attempt got = make();
  if (got != Attempt::kDone) {
    FreeCleanupSlot(claimed);
    return got;
  }
  ArmCleanupSlot(claimed);
  *slot = claimed;
  return got;
}

}  // namespace qrs::platform
