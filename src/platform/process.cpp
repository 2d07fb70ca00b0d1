// The process at start and at an interrupt, as every system has it.
#include "platform/process.h"

#include <cstdlib>

#include "platform/os_interface.h"

namespace qrs {

// Runs on the interrupt paths, whose handlers end the process right after it. Files go before the
// message, so a standard error that is closed or blocked cannot keep them from being removed.
void platform::RemoveFilesAndSay(const char* event) {
  RemoveRegisteredFiles(RemoveQuietly, RenameQuietly, RemoveInFolderQuietly, RemoveFolderQuietly, PauseBriefly);
  WriteToStderr("\nrastersmith: interrupted by ");
  WriteToStderr(event);
  WriteToStderr("; the files of this run were removed\n");
}

namespace {

// Counted per thread, so a caller comparing the count before and after its own calls sees no other
// thread's shortages.
thread_local uint64_t t_descriptor_shortages = 0;

}  // namespace

void platform::NoteDescriptorShortage() { ++t_descriptor_shortages; }

uint64_t DescriptorShortages() { return t_descriptor_shortages; }

void InitProcess() {
  platform::SetUpProcess();
  platform::ArmFaultPoint(platform::ParseFaultPoint(std::getenv("RASTERSMITH_FAIL_IO")));
  platform::ArmLockRefusal(std::getenv("RASTERSMITH_FAIL_LOCKS"));
  platform::ArmFaultHook(platform::ParseFaultPoint(std::getenv("RASTERSMITH_HOOK_IO")), std::getenv("RASTERSMITH_HOOK"));
}

}  // namespace qrs
