// The process as a whole: what it is set up with at start, what an
// interrupt does, and the test-only fault point.
#pragma once

#include <cstdint>

namespace qrs {

// Called once at start, before any file is made:
// - standard input, output or error found closed is opened on /dev/null
//   (POSIX), so that no file of the run takes its number;
// - a write beyond the file size limit fails with an error the program
//   reports, instead of killing the process (SIGXFSZ ignored);
// - a console or pipe that goes away does not stop the conversion (SIGPIPE
//   ignored): writes to it fail, the result files are still written;
// - SIGINT, SIGTERM and SIGHUP (Ctrl-C, Ctrl-Break and closing the console on
//   Windows) remove every temporary file and lock this run holds, print
//   "\nrastersmith: interrupted by SIGINT; the files of this run were
//   removed\n" (SIGTERM, SIGHUP, or the console event's name) on standard
//   error and end the process with status 128 + the signal number (130, 143,
//   129; Windows: 130 for Ctrl-C and Ctrl-Break, 129 for closing);
// - the test-only fault point is armed from RASTERSMITH_FAIL_IO (below).
void InitProcess();

// Test-only fault point. When RASTERSMITH_FAIL_IO=N (N >= 1) is set in the
// environment, the N-th output call (a Write, the flush or close of Finish,
// a Publish rename, SyncFolderOf, and Create) fails as if the disk had
// failed, with the error text "injected I/O fault (call N: write)". Unset, it
// costs one comparison per call. IoCallCount is how many such calls this
// process has made; main reports it when the variable is set. With
// RASTERSMITH_HOOK_IO=N and RASTERSMITH_HOOK=command, the command is run by
// the shell just before the N-th output call goes on (which then does not
// fail unless RASTERSMITH_FAIL_IO says so), as a test's way to act at a
// chosen moment of the run.
int64_t IoCallCount();
bool IoFaultArmed();

// File descriptors. FreeDescriptors: how many more this process may open
// now (its limit, RLIMIT_NOFILE, less those open); -1 when there is no
// such limit (Windows). DescriptorShortages: how many calls of the platform
// layer on the calling thread have failed for want of one (EMFILE, ENFILE;
// ERROR_TOO_MANY_OPEN_FILES), so that a failure can be told to be one
// that fewer files open at once would avoid.
int64_t FreeDescriptors();
uint64_t DescriptorShortages();

}  // namespace qrs
