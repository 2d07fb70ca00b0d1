// What the tests of the platform layer share: the shape of the random part
// of a temporary name and, on POSIX systems, a folder of a test's own, files
// read and written whole, and a body run in a child process.
#pragma once

#include <string>

#ifndef _WIN32
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <system_error>

#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qrs::test_support {

inline bool IsHex12(const std::string& s) {
  return s.size() == 12 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

#ifndef _WIN32

// A folder of its own below the system's temporary folder, removed with
// everything in it.
class TempFolder {
 public:
  explicit TempFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string tmpl = (parent / "rastersmith-platform-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (path_.empty()) return;
    // Folders a test made read-only must let their entries go.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // The names in the folder (not below it).
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.insert(entry.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What a child process did: the text it reported, and how it ended.
struct ChildEnd {
  std::string report;
  bool exited = false;
  int status = -1;     // its exit status, when it exited
  int signal = 0;      // the signal that ended it, otherwise
};

// Runs `body` in a child process; what it returns is the report. The child
// never returns into the test: it ends with _exit. A generous alarm turns
// a hang into a failure instead of a stuck test run.
inline ChildEnd RunInChild(const std::function<std::string()>& body) {
  ChildEnd end;
  int fds[2];
  if (pipe(fds) != 0) {
    end.report = "pipe failed";
    return end;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(60);
    std::string report = body();
    ssize_t w = write(fds[1], report.data(), report.size());
    (void)w;
    _exit(0);
  }
  close(fds[1]);
  char buf[512];
  ssize_t r;
  while ((r = read(fds[0], buf, sizeof buf)) > 0 || (r < 0 && errno == EINTR))
    if (r > 0) end.report.append(buf, static_cast<size_t>(r));
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  end.exited = WIFEXITED(status);
  end.status = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return end;
}

#endif  // _WIN32

}  // namespace qrs::test_support
