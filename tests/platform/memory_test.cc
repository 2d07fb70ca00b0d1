// Memory given back to the system: only the whole pages inside a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>

#include "platform/posix_calls.h"
#include "support/platform_fixtures.h"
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

#ifndef _WIN32
// What a cgroup's memory limit leaves: the limit less the use, the file
// cache of its statistics not counted (v2's and v1's names).
TEST(PlatformMemory, CgroupMemoryLeftByItsFiles) {
  const char* const v2[2] = {"inactive_file", "active_file"};
  const char* const v1[2] = {"total_inactive_file", "total_active_file"};
  const std::string stat2 = "anon 500\nfile 900\nactive_file 300\ninactive_file 400\nshmem 200\n";
  const std::string stat1 = "cache 5\ninactive_file 7\ntotal_inactive_file 400\ntotal_active_file 300\n";
  struct Row {
    uint64_t most;
    const char* usage;
    const std::string* stat;
    const char* const* keys;
    uint64_t left;
  };
  const std::string none;
  const Row rows[] = {
      {2000, "1500\n", &stat2, v2, 1200},  // 1500 used, 700 of it file cache
      {2000, "1500\n", &stat1, v1, 1200},  // v1: the totals, not the cgroup's own lines
      {2000, "1500\n", &none, v2, 500},    // no statistics: the use as it stands
      {1000, "1500\n", &none, v2, 0},      // over the limit
      {1000, "600\n", &stat2, v2, 1000},   // more cache than use
      {1000, "x\n", &stat2, v2, UINT64_MAX},
  };
  for (const Row& r : rows)
    EXPECT_EQ(platform::CgroupMemoryLeft(r.most, r.usage, *r.stat, r.keys), r.left) << r.usage << " of " << r.most;
}

// The memory available is no more than an address-space or data limit
// leaves: set at what the process uses and 64 MiB more, it says at most
// 64 MiB; the machine's memory is the bound again without the limit.
TEST(PlatformMemory, AvailableUnderTheAddressSpaceAndDataLimits) {
  const uint64_t machine = AvailableMemoryBytes();
  ASSERT_GT(machine, uint64_t{1} << 30);
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    const std::string report = test_support::RunInChild([resource] {
      const char* used = resource == RLIMIT_AS ? "VmSize:" : "VmData:";
      std::FILE* f = std::fopen("/proc/self/status", "r");
      char line[256];
      unsigned long long kib = 0;
      while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, used, std::strlen(used)) == 0) kib = std::strtoull(line + std::strlen(used), nullptr, 10);
      if (f != nullptr) std::fclose(f);
      if (kib == 0) return std::string("no ") + used;
      const rlim_t limit = static_cast<rlim_t>(kib * 1024 + (uint64_t{64} << 20));
      const rlimit r{limit, limit};
      if (setrlimit(resource, &r) != 0) return std::string("setrlimit");
      const uint64_t available = AvailableMemoryBytes();
      return std::to_string(available >> 20);
    }).report;
    ASSERT_TRUE(!report.empty() && report.find_first_not_of("0123456789") == std::string::npos) << report;
    EXPECT_LE(std::stoull(report), 64u) << (resource == RLIMIT_AS ? "RLIMIT_AS " : "RLIMIT_DATA ") << report;
    EXPECT_GE(std::stoull(report), 32u) << (resource == RLIMIT_AS ? "RLIMIT_AS " : "RLIMIT_DATA ") << report;
  }
}
#endif

}  // namespace
}  // namespace qrs
