// The machine's memory: how much is left, and pages given back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qrs {

// Memory the system can still give this process, in bytes; 0 if unknown:
// the least of what the machine has available, what the process's limits
// leave (POSIX: RLIMIT_AS and RLIMIT_DATA, less the address space and data
// in use; Windows: its address space), and what the memory limits of its
// cgroup and those above it leave (memory.max less memory.current, not
// counting the cgroup's file cache, which it gives back first).
uint64_t AvailableMemoryBytes();

// Gives the whole pages within [block, block + bytes) back to the system at
// once, their contents lost (touched again, they get new pages): memory
// the program is about to free, which the C library's heaps would otherwise
// keep for the process, to be given back only at its exit, which then takes
// that much longer. Nothing on Windows, whose heaps give large blocks back
// when they are freed.
void DiscardMemory(void* block, size_t bytes);

// A block for DiscardMemoryBlocks.
struct MemoryBlock {
  void* data;
  size_t bytes;
};

// DiscardMemory of each of n blocks, in as few requests to the system as it
// takes: every request makes each core that runs the process's other
// threads drop what it knew of its pages, and waits for them all. One
// request for up to 1024 blocks on Linux where it takes them (recent
// versions take process_madvise of MADV_DONTNEED for the process itself, and
// the later ones make the cores drop their translations once a request),
// else one a block.
void DiscardMemoryBlocks(const MemoryBlock* blocks, size_t n);

}  // namespace qrs
