// The console: whether there is one, and the key press the dialogue waits
// for.
#pragma once

namespace qrs {

// True when standard input comes from a console (not a pipe or a file).
bool StdinIsConsole();
// True when standard error is a terminal (for progress bars).
bool StderrIsTerminal();
// The width of the terminal standard error is, in columns; 0 when it is
// not a terminal or does not say.
int StderrColumns();
// Waits for one key press on the console, without echo. Returns at once
// when there is no console to read from.
void WaitForKeyPress();

}  // namespace qrs
