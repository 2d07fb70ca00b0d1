// Memory given back to the system: only the whole pages inside a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qrs {
namespace {

// The size of the system's pages, and the first whole one in a buffer.
size_t PageSize() {
#ifdef _WIN32
  return 4096;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

unsigned char* FirstWholePage(std::vector<unsigned char>& buffer) {
  return buffer.data() + (PageSize() - reinterpret_cast<uintptr_t>(buffer.data()) % PageSize());
}

// Memory about to be freed gives back only the whole pages inside it: the
// bytes around them, which may be the C library's records of its heap or
// another allocation's, are untouched, wherever the block starts. One block
// by DiscardMemory, or with a second one (its one whole page the span's
// seventh) by DiscardMemoryBlocks.
TEST(PlatformMemory, DiscardKeepsTheBytesAroundTheWholePagesInside) {
  const size_t kPage = PageSize();
  const size_t kSpan = 8 * kPage;
  for (bool batch : {false, true}) {
    for (size_t start : {size_t{0}, size_t{1}, kPage - 8, kPage + 100}) {
      for (size_t bytes : {size_t{0}, kPage - 1, kPage, 3 * kPage + 17}) {
        SCOPED_TRACE("block at " + std::to_string(start) + ", " + std::to_string(bytes) + " bytes" +
                     (batch ? ", with another" : ""));
        std::vector<unsigned char> buffer(kSpan + kPage, 0xAB);
        unsigned char* base = FirstWholePage(buffer);
        std::vector<std::pair<size_t, size_t>> spans = {{start, bytes}};  // offset, bytes
        if (batch) {
          spans.push_back({5 * kPage + 3, 2 * kPage + 9});
          std::vector<MemoryBlock> blocks;
          for (auto [at, n] : spans) blocks.push_back({base + at, n});
          DiscardMemoryBlocks(blocks.data(), blocks.size());
        } else {
          DiscardMemory(base + start, bytes);
        }
        size_t changed_outside = 0;
        for (size_t i = 0; i < kSpan; ++i) {
          bool inside = false;
          for (auto [at, n] : spans) inside = inside || (i >= at && i < at + n);
          if (!inside && base[i] != 0xAB) ++changed_outside;
        }
        EXPECT_EQ(changed_outside, 0u);
        // The whole pages inside are given back (zeros once touched again, on Linux).
#ifdef __linux__
        for (auto [at, n] : spans) {
          size_t first = (at + kPage - 1) / kPage * kPage, last = (at + n) / kPage * kPage;
          for (size_t i = first; i < last; ++i) ASSERT_EQ(base[i], 0) << "at " << i;
        }
#endif
      }
    }
  }
}

// More blocks than one request to the system takes (1024): each one-page
// block is given back, and the page kept between each two is not.
TEST(PlatformMemory, DiscardOfManyBlocksGivesBackEveryOne) {
  const size_t kPage = PageSize();
  constexpr size_t kBlocks = 2500;
  std::vector<unsigned char> buffer((2 * kBlocks + 1) * kPage, 0xAB);
  unsigned char* base = FirstWholePage(buffer);
  std::vector<MemoryBlock> blocks;
  for (size_t k = 0; k < kBlocks; ++k) blocks.push_back({base + 2 * k * kPage, kPage});
  DiscardMemoryBlocks(blocks.data(), blocks.size());
  size_t kept_wrong = 0, discarded_wrong = 0;
  for (size_t k = 0; k < kBlocks; ++k) {
    const unsigned char* block = base + 2 * k * kPage;
    if (k + 1 < kBlocks && std::count(block + kPage, block + 2 * kPage, 0xAB) != static_cast<std::ptrdiff_t>(kPage))
      ++kept_wrong;
#ifdef __linux__
    if (std::count(block, block + kPage, 0) != static_cast<std::ptrdiff_t>(kPage)) ++discarded_wrong;
#endif
  }
  EXPECT_EQ(kept_wrong, 0u) << "pages between the blocks changed";
  EXPECT_EQ(discarded_wrong, 0u) << "blocks not given back";
}

}  // namespace
}  // namespace qrs
