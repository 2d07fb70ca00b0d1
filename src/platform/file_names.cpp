// The names the platform layer makes: of the temporary and lock files beside
// a result, their folders, and the random part of a temporary name.
#include <atomic>
#include <chrono>
#include <random>

#include "platform/os_interface.h"
#include "platform/paths.h"

namespace qrs::platform {

bool HasNul(const std::string& path, std::string* err) {
  if (path.find('\0') == std::string::npos) return false;
  *err = "the name contains a NUL byte";
  return true;
}

size_t NameStart(const std::string& path) {
  size_t sep = path.find_last_of(kPathSeparators);
  return sep == std::string::npos ? 0 : sep + 1;
}

std::string FolderOf(const std::string& path) { return path.substr(0, NameStart(path)); }

std::string TempNameFor(const std::string& final_path, const std::string& random) {
  size_t at = NameStart(final_path);
  return final_path.substr(0, at) + "." + final_path.substr(at) + "." + random + ".tmp";
}

std::string AsideNameFor(const std::string& final_path, const std::string& random) {
  size_t at = NameStart(final_path);
  return final_path.substr(0, at) + "." + final_path.substr(at) + "." + random + ".old";
}

std::string LockNameFor(const std::string& base) {
  size_t at = NameStart(base);
  return base.substr(0, at) + "." + base.substr(at) + ".lock";
}

namespace {

uint64_t Mix(uint64_t x) {  // splitmix64's finaliser
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::atomic<uint64_t> g_names_made{0};

}  // namespace

std::string RandomHex(int n) {
  // The system's random source where it has one; the clock and a count keep
  // two calls apart where it has none. Exclusive creation makes the name
  // unique in any case: this only makes it hard to guess.
  uint64_t bits = Mix(g_names_made.fetch_add(1) ^
                      static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  try {
    std::random_device device;
    bits ^= (static_cast<uint64_t>(device()) << 32) ^ device();
  } catch (...) {
  }
  std::string hex;
  for (int k = 0; k < n; ++k) {
    if (k > 0 && k % 16 == 0) bits = Mix(bits);
    hex += "0123456789abcdef"[(bits >> (4 * (k % 16))) & 0xF];
  }
  return hex;
}

}  // namespace qrs::platform
