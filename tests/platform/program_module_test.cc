// The loading of the program's own modules from beside it, and what a
// failure to load one says.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os_interface.h"
#include "platform/program_module.h"
#include "support/platform_fixtures.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qrs {
namespace {

TEST(PlatformNames, AModuleNowhereNamesTheOtherPlacesTried) {
  struct Row {
    std::vector<std::string> files;
    const char* text;
  };
  const Row rows[] = {
      {{}, "gone"},
      {{"a"}, "gone"},
      {{"a", "b"}, "gone (nor at b)"},
      {{"a", "b", "c"}, "gone (nor at b, nor at c)"},
  };
  for (const Row& r : rows) EXPECT_EQ(platform::NoModuleAt("gone", r.files), r.text) << r.files.size();
}

#if !defined(_WIN32) && defined(__linux__)
namespace fs = std::filesystem;

using test_support::TempFolder;
using test_support::WriteAll;

// The folder LoadProgramModule takes its places from: this test program's,
// where the build puts the fixture module.
fs::path TestProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

TEST(ProgramModule, LoadsTheFirstPlaceThereFromTheProgramsFolderNotTheCurrentOne) {
  // The current folder holds a module of the first place's name, which is
  // not looked at: places are the program's.
  TempFolder dir;
  fs::copy_file(TestProgramFolder() / RASTERSMITH_MODULE_FIXTURE, dir / "elsewhere.so");
  fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  std::string path, err;
  void* answer = LoadProgramModule({"elsewhere.so", std::string("x/../") + RASTERSMITH_MODULE_FIXTURE},
                                   "rastersmith_fixture_answer", &path, &err);
  fs::current_path(saved);
  ASSERT_NE(answer, nullptr) << err;
  EXPECT_EQ(path, (TestProgramFolder() / RASTERSMITH_MODULE_FIXTURE).string());
  EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 42);
}

TEST(ProgramModule, FailuresNameTheFileAndTheSystemsReason) {
  const fs::path folder = TestProgramFolder();
  // A file beside the program that is no library, removed at the end.
  const std::string junk = "not_a_module_" + std::to_string(getpid()) + ".so";
  struct RemovedAtEnd {
    fs::path file;
    ~RemovedAtEnd() {
      std::error_code ec;
      fs::remove(file, ec);
    }
  } junk_file{folder / junk};
  WriteAll(junk_file.file.string(), "not a library\n");
  struct Row {
    std::vector<std::string> places;
    const char* symbol;
    std::string path;
    std::string err;  // empty: any reason of the system's, which does not name the file again
  };
  const std::string none = std::strerror(ENOENT);
  const Row rows[] = {
      {{"no_such_a.so"}, "f", (folder / "no_such_a.so").string(), none},
      {{"no_such_a.so", "x/../no_such_b.so", "../no_such_c.so"},
       "f",
       (folder / "no_such_a.so").string(),
       none + " (nor at " + (folder / "no_such_b.so").string() + ", nor at " +
           (folder.parent_path() / "no_such_c.so").string() + ")"},
      {{RASTERSMITH_MODULE_FIXTURE},
       "no_such_function",
       (folder / RASTERSMITH_MODULE_FIXTURE).string(),
       "it has no function no_such_function"},
      {{"no_such_a.so", junk}, "f", (folder / junk).string(), ""},
  };
  for (const Row& r : rows) {
    std::string path, err;
    EXPECT_EQ(LoadProgramModule(r.places, r.symbol, &path, &err), nullptr) << r.places.back();
    EXPECT_EQ(path, r.path);
    if (!r.err.empty()) {
      EXPECT_EQ(err, r.err);
    } else {
      EXPECT_FALSE(err.empty()) << r.path;
      EXPECT_EQ(err.find(r.path), std::string::npos) << err;
    }
  }
}
TEST(ProgramModule, AModuleOthersCouldChangeIsRefusedBeforeItIsLoaded) {
  // A folder beside the program holding a copy of the fixture module,
  // removed at the end.
  const std::string sub = "trusted_" + std::to_string(getpid());
  const fs::path folder = TestProgramFolder() / sub;
  struct RemovedAtEnd {
    fs::path folder;
    ~RemovedAtEnd() {
      std::error_code ec;
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
      fs::remove_all(folder, ec);
    }
  } made{folder};
  fs::create_directory(folder);
  const fs::path module = folder / RASTERSMITH_MODULE_FIXTURE;
  fs::copy_file(TestProgramFolder() / RASTERSMITH_MODULE_FIXTURE, module);
  const std::string place = sub + "/" + RASTERSMITH_MODULE_FIXTURE;
  struct Row {
    fs::perms file, folder;
    uid_t owner;  // 0: this user
    std::string err;  // empty: loaded
  };
  const std::string changed = " may be changed by others than its owner (mode ";
  const std::string fix = "); make it writable by its owner alone (chmod go-w)";
  const Row rows[] = {
      {fs::perms(0666), fs::perms(0755), 0, "refused: the module" + changed + "0666" + fix},
      {fs::perms(0664), fs::perms(0700), 0, "refused: the module" + changed + "0664" + fix},
      {fs::perms(0602), fs::perms(0700), 0, "refused: the module" + changed + "0602" + fix},
      {fs::perms(0644), fs::perms(0777), 0, "refused: its folder " + folder.string() + changed + "0777" + fix},
      {fs::perms(0644), fs::perms(0730), 0, "refused: its folder " + folder.string() + changed + "0730" + fix},
      {fs::perms(0644), fs::perms(0755), 54321,
       "refused: the module belongs to user 54321, neither root nor the user running the program (" +
           std::to_string(geteuid()) + ")"},
      {fs::perms(0755), fs::perms(0755), 0, ""},
      {fs::perms(0600), fs::perms(0700), 0, ""},
  };
  for (const Row& r : rows) {
    if (r.owner != 0 && geteuid() != 0) continue;  // only root gives a file away
    fs::permissions(module, r.file);
    fs::permissions(folder, r.folder);
    ASSERT_EQ(chown(module.c_str(), r.owner != 0 ? r.owner : geteuid(), static_cast<gid_t>(-1)), 0);
    std::string path, err;
    void* answer = LoadProgramModule({place}, "rastersmith_fixture_answer", &path, &err);
    EXPECT_EQ(path, module.string());
    if (r.err.empty()) {
      ASSERT_NE(answer, nullptr) << err;
      EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 42);
    } else {
      EXPECT_EQ(answer, nullptr);
      EXPECT_EQ(err, r.err);
    }
  }
}
#endif

}  // namespace
}  // namespace qrs
