// The process on POSIX systems: the signals set up at start, the interrupt
// handler, and interrupts held off while a file changes hands.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os_interface.h"
#include "platform/posix_calls.h"

namespace qrs::platform {

namespace {

void OnInterrupt(int sig) {
  int saved = errno;
  RemoveFilesAndSay(sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP");
  errno = saved;
  _exit(128 + sig);
}

}  // namespace

void RemoveQuietly(const char* native) { unlink(native); }

void RenameQuietly(const char* from, const char* to) { rename(from, to); }

void PauseBriefly() {
  timespec ms{0, 1000000};
  nanosleep(&ms, nullptr);
}

void WriteToStderr(const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = write(STDERR_FILENO, text, n);
    if (w < 0 && errno == EINTR) continue;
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
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void SetUpProcess() {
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
