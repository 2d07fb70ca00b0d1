// The process on Windows: the console's events, the interrupt's work, and
// the system's words for its error codes.
#include <cstring>

#include "platform/os_interface.h"
#include "platform/process.h"
#include "platform/win32_calls.h"

namespace qrs::platform {

namespace {

// Runs on a thread of its own that the system starts for the event; the
// rest of the program goes on meanwhile, so the table's pending slots are
// waited for.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const char* name;
  UINT status;
  switch (event) {
    case CTRL_C_EVENT: name = "CTRL_C_EVENT", status = 130; break;
    case CTRL_BREAK_EVENT: name = "CTRL_BREAK_EVENT", status = 130; break;
    case CTRL_CLOSE_EVENT: name = "CTRL_CLOSE_EVENT", status = 129; break;
    case CTRL_LOGOFF_EVENT: name = "CTRL_LOGOFF_EVENT", status = 129; break;
    case CTRL_SHUTDOWN_EVENT: name = "CTRL_SHUTDOWN_EVENT", status = 129; break;
    default: return FALSE;
  }
  RemoveFilesAndSay(name);
  // Ends at once, as _exit does: nothing of the program runs after this.
  TerminateProcess(GetCurrentProcess(), status);
  return TRUE;
}

}  // namespace

std::string WindowsErrorText(DWORD code) {
  char text[512];
  DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
  while (len > 0 && (text[len - 1] == '\r' || text[len - 1] == '\n' || text[len - 1] == '.')) --len;
  return len > 0 ? std::string(text, len) : "error " + std::to_string(code);
}

void RemoveQuietly(const char* native) { DeleteFileA(native); }

void RenameQuietly(const char* from, const char* to) {
  MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

void PauseBriefly() { Sleep(1); }

void WriteToStderr(const char* text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD n = static_cast<DWORD>(std::strlen(text));
  while (n > 0) {
    DWORD written = 0;
    if (!WriteFile(err, text, n, &written, nullptr) || written == 0) return;
    text += written;
    n -= written;
  }
}

// The console handler runs on a thread of its own and waits for a file
// that changes hands: there is nothing to hold off.
InterruptsHeld::InterruptsHeld() {}
InterruptsHeld::~InterruptsHeld() {}

void SetUpProcess() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

}  // namespace qrs::platform

// Windows sets no limit on a process's handles short of its memory.
int64_t qrs::FreeDescriptors() { return -1; }
