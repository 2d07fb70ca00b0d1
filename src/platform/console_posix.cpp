// The console on POSIX systems: the terminal, put in raw mode for a key.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"

namespace qrs {

bool StdinIsConsole() { return isatty(STDIN_FILENO) != 0; }

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

int StderrColumns() {
  winsize size{};
  // A terminal that does not know its size reports zero columns, the same answer as a failed call.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void WaitForKeyPress() {
  if (!StdinIsConsole()) return;
  int fd = open("/dev/tty", O_RDONLY | O_NOCTTY);
  if (fd < 0) return;
  termios saved{};
  if (tcgetattr(fd, &saved) == 0) {
    termios raw = saved;
    // Without ICANON the read returns at the key itself, not at Enter; ISIG is untouched, so
    // Ctrl-C still interrupts.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) == 0) {
      char byte = 0;
      ssize_t got = read(fd, &byte, 1);
      (void)got;
      // The mode belongs to the terminal, not to fd, and would outlast the close.
      tcsetattr(fd, TCSANOW, &saved);
    }
  }
  close(fd);
}

}  // namespace qrs
