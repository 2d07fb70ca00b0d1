// The process on POSIX systems: the signals set up at start, the interrupt
// handler, and interrupts held off while a file changes hands.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/os_interface.h"
#include "platform/posix_calls.h"
#include "platform/process.h"

namespace qrs::platform {

namespace {

void OnInterrupt(int sig) {
  int saved = errno;
  RemoveFilesAndSay(sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP");
  errno = saved;
  // Unlike exit, this runs no atexit handlers or static destructors, which must not run in the
  // middle of whatever the signal interrupted.
  _exit(128 + sig);
}

// Standard input, output and error each open: one that the caller closed
// (a daemon, a cron job) is opened on /dev/null, so that no file the
// program opens later takes its number and the program's messages, written
// there, never land in a result. In order, as open takes the lowest number
// free.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int got = open("/dev/null", O_RDWR);
    if (got >= 0 && got != fd) CloseFd(got);
  }
}

}  // namespace

void RemoveQuietly(const char* native) { unlink(native); }

void RenameQuietly(const char* from, const char* to) { rename(from, to); }

void PauseBriefly() {
  timespec ms{0, 1000000};
  nanosleep(&ms, nullptr);
}

// Runs inside the signal handler, so it calls write directly: stdio could wait forever on a lock
// the interrupted code holds.
void WriteToStderr(const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = write(STDERR_FILENO, text, n);
    if (w < 0 && errno == EINTR) continue;
    // A short write goes on with the rest; a real failure is dropped.
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

InterruptsHeld::InterruptsHeld() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // The mask belongs to the calling thread, so the object must end on the thread that made it.
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

// Restoring the saved mask, rather than unblocking, lets holds nest; a signal left pending is
// delivered once unblocked.
InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void SetUpProcess() {
  OpenStandardDescriptors();
  TuneHeaps();
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace qrs::platform

int64_t qrs::FreeDescriptors() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  // A new descriptor takes the lowest number free under the limit: those
  // open under it, as listed by the system (less the listing's own), are
  // taken; where nothing lists them, the three standard ones.
  const int64_t most = static_cast<int64_t>(limit.rlim_cur);
  int64_t open = 3;
  for (const char* listing : {"/proc/self/fd", "/dev/fd"}) {
    DIR* dir = opendir(listing);
    if (dir == nullptr && (errno == EMFILE || errno == ENFILE)) return 0;
    if (dir == nullptr) continue;
    open = -1;
    while (const dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      int64_t number = -1;
      auto [end, ec] = std::from_chars(name, name + std::strlen(name), number);
      if (ec == std::errc() && *end == '\0' && number < most) ++open;
    }
    closedir(dir);
    break;
  }
  return most > open ? most - open : 0;
}
