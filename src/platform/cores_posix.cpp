// The cores on POSIX systems: the affinity mask, and the CPU quota of the
// process's cgroup (Linux).
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cores.h"
#include "platform/os_interface.h"
#include "platform/posix_calls.h"

namespace qrs {

bool platform::ReadSmallFile(const std::string& path, std::string* text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char buf[512];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    text->append(buf, static_cast<size_t>(r));
    if (text->size() > 65536) break;
  }
  close(fd);
  return true;
}

std::vector<std::string> platform::CgroupFolders() {
  std::vector<std::string> folders;
  std::string text;
  // cgroup v2: "0::/path" in /proc/self/cgroup.
  if (ReadSmallFile("/proc/self/cgroup", &text)) {
    size_t at = text.find("0::/");
    if (at == 0 || (at != std::string::npos && text[at - 1] == '\n')) {
      std::string path = text.substr(at + 3, text.find('\n', at) - (at + 3));
      while (path.size() > 1) {
        folders.push_back("/sys/fs/cgroup" + path);
        path.resize(path.rfind('/') == 0 ? 1 : path.rfind('/'));
      }
    }
  }
  return folders;
}

namespace {

using platform::ReadSmallFile;

// The lowest CPU quota of this process's cgroup and those above it, in whole
// cores; 0 when none is set.
int CgroupQuotaCores() {
  int best = 0;
  auto take = [&best](int cores) {
    if (cores > 0 && (best == 0 || cores < best)) best = cores;
  };
  std::string text;
  int64_t quota = 0, period = 0;
  // cgroup v2: the process's own cgroup and every one above it, then the
  // root as it is mounted.
  for (const std::string& folder : platform::CgroupFolders()) {
    std::string limit;
    if (ReadSmallFile(folder + "/cpu.max", &limit) && platform::ParseCpuMax(limit, &quota, &period))
      take(platform::QuotaCores(quota, period));
  }
  if (ReadSmallFile("/sys/fs/cgroup/cpu.max", &text) && platform::ParseCpuMax(text, &quota, &period))
    take(platform::QuotaCores(quota, period));
  // cgroup v1.
  std::string period_text;
  if (ReadSmallFile("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", &text) &&
      ReadSmallFile("/sys/fs/cgroup/cpu/cpu.cfs_period_us", &period_text) && platform::ParseInteger(text, &quota) &&
      platform::ParseInteger(period_text, &period))
    take(platform::QuotaCores(quota, period));
  return best;
}

int AffinityCores() {
#ifdef __linux__
  for (size_t cpus = CPU_SETSIZE; cpus <= (1u << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) {
      int count = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      return count;
    }
    CPU_FREE(set);
    if (errno != EINVAL) break;  // EINVAL: the mask is wider than this set
  }
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace

int UsableCores() {
  int cores = AffinityCores();
#ifdef __linux__
  int quota = CgroupQuotaCores();
  if (quota > 0 && quota < cores) cores = quota;
#endif
  return cores < 1 ? 1 : cores;
}

}  // namespace qrs
