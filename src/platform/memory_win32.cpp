// The machine's memory on Windows: what can still be committed. Its heaps
// give large blocks back when they are freed, so nothing is discarded here.
#include "platform/memory.h"
#include "platform/win32_calls.h"

namespace qrs {

uint64_t AvailableMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  // What can still be committed, bounded by the process's address space.
  uint64_t avail = status.ullAvailPageFile;
  if (status.ullAvailVirtual < avail) avail = status.ullAvailVirtual;
  return avail;
}

void DiscardMemory(void* /*block*/, size_t /*bytes*/) {}

void DiscardMemoryBlocks(const MemoryBlock* /*blocks*/, size_t /*n*/) {}

}  // namespace qrs
