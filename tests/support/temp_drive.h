// A temporary folder that stands for drive c: while a test runs: it holds
// images/<folder>, is the current directory while the object lives, and is
// removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace qrs::test_support {

class TempDrive {
 public:
  // `tag` names the folder in the system's temporary folder
  // (rastersmith-<tag>-<random>).
  TempDrive(const std::string& tag, const std::string& folder) : folder_(folder) {
    namespace fs = std::filesystem;
    std::random_device rd;
    std::mt19937_64 rng((static_cast<uint64_t>(rd()) << 32) ^ rd());
    std::error_code ec;
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path p = fs::temp_directory_path(ec) / ("rastersmith-" + tag + "-" + std::to_string(rng() % 1000000000));
      if (fs::create_directory(p, ec)) {
        root_ = p;
        break;
      }
    }
    if (root_.empty()) return;
    fs::create_directories(root_ / "images" / folder_, ec);
    saved_ = fs::current_path(ec);
    fs::current_path(root_, ec);
    ok_ = !ec;
  }
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;
  ~TempDrive() {
    std::error_code ec;
    if (!saved_.empty()) std::filesystem::current_path(saved_, ec);
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  bool ok() const { return ok_; }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path folder() const { return root_ / "images" / folder_; }

  // Writes images/<folder>/<name> and returns its logical name,
  // c:\images\<folder>\<name>.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(folder() / name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    return f ? Logical(name) : std::string();
  }
  std::string Logical(const std::string& name) const { return "c:\\images\\" + folder_ + "\\" + name; }

 private:
  std::string folder_;
  std::filesystem::path root_, saved_;
  bool ok_ = false;
};

}  // namespace qrs::test_support
