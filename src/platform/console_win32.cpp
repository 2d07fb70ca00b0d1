// The console on Windows: a console handle, and a key read by _getch.
#include <conio.h>

#include "platform/console.h"
#include "platform/win32_calls.h"

namespace qrs {

bool StdinIsConsole() {
  // A console handle, not merely a character device such as NUL.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int StderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void WaitForKeyPress() {
  if (!StdinIsConsole()) return;
  int c = _getch();
  if (c == 0 || c == 0xE0) _getch();  // a function or arrow key sends two codes
}

}  // namespace qrs
