// Fuzzes the dialogue: the input bytes are what is typed at the console. The
// point file c:\images\f\p.xyz is fixed and small (a grid of 2 lines and 3
// columns). After each run the temporary folder that stands for drive c:
// must hold the point file alone, or, after a successful run, the point
// file and the three outputs of one name beside it, which are then
// checked. A run that leaves or writes a file anywhere else aborts, naming
// the path, and so does one that leaves an output behind when it fails.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include "front_ends/dialogue.h"
#include "front_ends/run_record.h"
#include "platform/platform.h"
#include "support/temp_drive.h"

namespace {

namespace fs = std::filesystem;
using namespace qrs;

const char kPoints[] = "100 200 1.25\n105 200 -0.5\n110 205 0.15\n110 200 7\n105 205 2.5\n";
constexpr uintmax_t kRasterBytes = 2 * 3 * 4;

test_support::TempDrive* g_drive = nullptr;  // stands for drive c:
fs::path g_root;                             // its folder, canonical
fs::path g_folder;                           // images/f below it, canonical

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "\nfuzz_answers: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void Require(bool cond, const std::string& what) {
  if (!cond) Fail(what);
}

void RemoveRoot() {
  delete g_drive;
  g_drive = nullptr;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A name as it can be read in a message: bytes that are not printable as \xNN.
std::string Printable(const std::string& s) {
  std::string t;
  for (char ch : s) {
    auto u = static_cast<unsigned char>(ch);
    if (u >= 0x20 && u < 0x7f) {
      t += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      t += buf;
    }
  }
  return t;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Where an output the run named lies, when it exists: removed at once, so
// that nothing outlives this input, and returned for the verdict.
struct Named {
  std::string logical;
  bool exists = false;
  fs::path where;  // canonical, when it exists
};

Named Locate(const std::string& logical) {
  Named n;
  n.logical = logical;
  if (logical.empty()) return n;
  // The file the system was asked for: the name ends at a NUL byte.
  std::string native = NativePath(logical);
  native.resize(std::min(native.size(), native.find('\0')));
  std::error_code ec;
  fs::path p = g_root / native;
  fs::file_status st = fs::symlink_status(p, ec);
  if (!fs::is_regular_file(st) && !fs::is_symlink(st)) return n;  // a folder is never an output
  n.exists = true;
  n.where = fs::canonical(p, ec);
  if (ec) n.where = p;
  return n;
}

// Everything below the root but the folders images and images/f and the
// point file, as paths relative to the root.
std::set<std::string> Strays() {
  std::set<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(g_root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = it->path().lexically_relative(g_root).generic_string();
    if (rel == "images" || rel == "images/f" || rel == "images/f/p.xyz") continue;
    found.insert(rel);
  }
  return found;
}

void CleanUp(const Named* named, int count) {
  std::error_code ec;
  for (int k = 0; k < count; ++k)
    if (named[k].exists) fs::remove(named[k].where, ec);
  for (const std::string& rel : Strays()) fs::remove_all(g_root / rel, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A point file that cannot be opened waits for a key when standard input
  // is a console; here it never is.
  int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0) Fail("cannot read standard input from /dev/null");
  close(null_fd);

  g_drive = new test_support::TempDrive("fuzz-answers", "f");
  if (!g_drive->ok()) Fail("cannot make and enter a temporary folder standing for drive c:");
  g_root = fs::canonical(g_drive->root());
  g_folder = fs::canonical(g_drive->folder());
  if (g_drive->Write("p.xyz", kPoints).empty()) Fail("cannot write the point file");
  std::atexit(RemoveRoot);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  std::string err;
  bool ok;
  Named named[3];
  {
    RunRecord r;
    ok = RunConversion(r, 1, in, out, 0, &err);
    // The record has closed its files; they are looked at after it goes.
    named[0].logical = r.results.raster_name;
    named[1].logical = r.results.descriptor_name;
    named[2].logical = r.results.header_name;
  }
  for (Named& n : named) n = Locate(n.logical);

  // What the run left, judged before anything is removed.
  std::set<std::string> strays = Strays();
  std::string verdict;
  for (const Named& n : named) {
    if (!n.exists) continue;
    if (!ok)
      verdict += "\n  a failed run left " + Printable(n.where.string()) + " (" + Printable(n.logical) + ")";
    else if (n.where.parent_path() != g_folder)
      verdict += "\n  output written outside the folder " + g_folder.string() + ": " + Printable(n.where.string()) + " (" +
                 Printable(n.logical) + ")";
  }
  std::string raster, descriptor, header;
  if (ok) {
    for (const Named& n : named)
      if (!n.exists) verdict += "\n  a successful run did not leave " + Printable(n.logical);
    if (verdict.empty()) {
      // Three files of one name and the three extensions, beside the point file.
      const std::string raw = "_lidar_m4.raw";
      std::string stem = named[0].where.filename().string();
      if (stem.size() > raw.size() && stem.compare(stem.size() - raw.size(), raw.size(), raw) == 0)
        stem.resize(stem.size() - raw.size());
      std::set<std::string> want;
      for (const char* ext : {".raw", ".txt", ".hdr"}) want.insert("images/f/" + stem + "_lidar_m4" + ext);
      if (strays != want) verdict += "\n  a successful run left other files than three outputs of one name";
      raster = ReadAll(named[0].where);
      descriptor = ReadAll(named[1].where);
      header = ReadAll(named[2].where);
    }
  } else if (!strays.empty()) {
    verdict += "\n  a failed run left files";
  }
  if (!verdict.empty())
    for (const std::string& rel : strays) verdict += "\n  below " + g_root.string() + ": " + Printable(rel);
  if (ReadAll(g_folder / "p.xyz") != kPoints) verdict += "\n  the point file changed";
  CleanUp(named, 3);
  Require(verdict.empty(),
          "after a run that " + std::string(ok ? "succeeded" : "failed: " + Printable(err)) + verdict);

  if (ok) {
    Require(raster.size() == kRasterBytes, "the raster has " + std::to_string(raster.size()) + " bytes, not " +
                                               std::to_string(kRasterBytes));
    Require(StartsWith(descriptor, "2\r\n3\r\n4\r\n"), "the descriptor does not begin with the grid size");
    Require(StartsWith(header, "BYTEORDER I\nLAYOUT BIL\nNROWS 2\nNCOLS 3\n"),
            "the header does not begin with the grid size");
  }
  return 0;
}
