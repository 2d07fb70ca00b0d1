// Result files against the system: what is left in a folder after they
// are written, published or discarded.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/output_file.h"
#include "support/platform_fixtures.h"

#ifndef _WIN32
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/vfs.h>
#endif
#include <unistd.h>
#endif

namespace qrs {
namespace {

#ifndef _WIN32
namespace fs = std::filesystem;

using test_support::IsHex12;
using test_support::ChildEnd;
using test_support::ReadAll;
using test_support::RunInChild;
using test_support::TempFolder;
using test_support::WriteAll;

// ".<final>.<12 hex digits>.tmp"
bool IsTempName(const std::string& name, const std::string& final_name) {
  const std::string head = "." + final_name + ".";
  const std::string tail = ".tmp";
  // The length is compared first: a shorter name would make substr throw or the last compare start
  // out of range. For "N.raw" the head has 7 characters and the tail 4, so a name must have 23.
  return name.size() == head.size() + 12 + tail.size() && name.compare(0, head.size(), head) == 0 &&
         IsHex12(name.substr(head.size(), 12)) && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(OutputFile, FinalNameUntouchedUntilPublish) {
  TempFolder dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string final_path = dir / "N.raw";
  WriteAll(final_path, "earlier");

  OutputFile f;
  std::string err;
  ASSERT_TRUE(f.Create(final_path, &err)) << err;
  EXPECT_EQ(f.final_name(), final_path);
  // The temporary file must share the result's folder, because a rename cannot cross file systems.
  EXPECT_EQ(fs::path(f.temp_name()).parent_path(), dir.path());
  EXPECT_TRUE(IsTempName(fs::path(f.temp_name()).filename().string(), "N.raw")) << f.temp_name();
  ASSERT_TRUE(f.Write("new ", 4, &err)) << err;
  ASSERT_TRUE(f.Write("bytes", 5, &err)) << err;
  ASSERT_TRUE(f.Finish(&err)) << err;
  // Finish closes the new file but leaves the final name alone, so until Publish both files stand
  // side by side.
  EXPECT_EQ(ReadAll(final_path), "earlier");
  EXPECT_EQ(ReadAll(f.temp_name()), "new bytes");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"N.raw", fs::path(f.temp_name()).filename().string()}));

  ASSERT_TRUE(f.Publish(&err)) << err;
  EXPECT_EQ(ReadAll(final_path), "new bytes");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"N.raw"});
  EXPECT_TRUE(f.Discard(&err)) << err;  // nothing left to do: the result stays
  EXPECT_EQ(ReadAll(final_path), "new bytes");
  EXPECT_TRUE(SyncFolderOf(final_path, &err)) << err;
}

// A file on a tmpfs has its size, in zeros, from Reserve on; on any other
// file system Reserve leaves it as it was. Either way it ends as written.
TEST(OutputFile, ReserveGivesAFileOnATmpfsItsSizeAtOnce) {
  auto on_tmpfs = [](const fs::path& p) {
#if defined(__linux__)
    struct statfs s;
    // A path that statfs cannot read, such as an absent /dev/shm, counts as not on a tmpfs.
    return statfs(p.c_str(), &s) == 0 && s.f_type == 0x01021994;
#else
    (void)p;
    return false;
#endif
  };
  std::vector<fs::path> parents = {fs::temp_directory_path()};
  // The second folder is added only when the first is not on a tmpfs, so both outcomes of Reserve
  // are tried where the machine offers both.
  if (on_tmpfs("/dev/shm") && !on_tmpfs(parents[0])) parents.push_back("/dev/shm");
  std::string bytes;
  // Running numbers make the text differ from place to place, so a piece written at the wrong
  // offset shows. It is at least 12388 bytes long, a little over three blocks of 4096.
  for (int i = 0; bytes.size() < 3 * 4096 + 100; ++i) bytes += std::to_string(i) + " ";
  for (const fs::path& parent : parents) {
    SCOPED_TRACE(parent.string());
    TempFolder dir(parent);
    ASSERT_FALSE(dir.path().empty());
    OutputFile f;
    std::string err;
    ASSERT_TRUE(f.Create(dir / "R.raw", &err)) << err;
    f.Reserve(static_cast<int64_t>(bytes.size()));
    const bool reserved = on_tmpfs(parent);
    EXPECT_EQ(ReadAll(f.temp_name()), reserved ? std::string(bytes.size(), '\0') : std::string());
    // The first piece ends 904 bytes into the second block of 4096, so the next one starts in the
    // middle of a block.
    ASSERT_TRUE(f.Write(bytes.data(), 5000, &err)) << err;
    ASSERT_TRUE(f.Write(bytes.data() + 5000, bytes.size() - 5000, &err)) << err;
    ASSERT_TRUE(f.Finish(&err)) << err;
    // Writing has to start at offset 0, over the reserved zeros; appending after them would leave
    // a file twice as long.
    EXPECT_EQ(ReadAll(f.temp_name()), bytes);
    EXPECT_TRUE(f.Discard(&err)) << err;
  }
}

TEST(OutputFile, DiscardLeavesOnlyTheEarlierFile) {
  // The file is given up while still open, after Finish, or with no Discard at all, where only the
  // destructor can remove the temporary file.
  enum Stage { kWritten, kFinished, kDestroyed };
  for (Stage stage : {kWritten, kFinished, kDestroyed}) {
    TempFolder dir;
    const std::string final_path = dir / "N.txt";
    WriteAll(final_path, "earlier");
    std::string err;
    {
      // The inner block ends the file's life before the folder is looked at, which the kDestroyed
      // stage depends on.
      OutputFile f;
      ASSERT_TRUE(f.Create(final_path, &err)) << err;
      ASSERT_TRUE(f.Write("new", 3, &err)) << err;
      if (stage == kFinished) {
        ASSERT_TRUE(f.Finish(&err)) << err;
      }
      if (stage != kDestroyed) {
        EXPECT_TRUE(f.Discard(&err)) << err;
        EXPECT_TRUE(f.Discard(&err)) << "a second Discard has nothing to do";
        std::string why;
        // Once discarded, a file can no longer be published, so the earlier result cannot be
        // replaced by mistake.
        EXPECT_FALSE(f.Publish(&why)) << "stage " << stage;
      }
    }
    EXPECT_EQ(dir.Names(), std::set<std::string>{"N.txt"}) << "stage " << stage;
    EXPECT_EQ(ReadAll(final_path), "earlier") << "stage " << stage;
  }
}

TEST(OutputFile, PublishReplacesALinkWithoutWritingThroughIt) {
  // Opening the final name for writing would change the target through either kind of link;
  // renaming a new file over it replaces just the name.
  for (bool symbolic : {true, false}) {
    TempFolder dir;
    const std::string target = dir / "target";
    const std::string final_path = dir / "N.hdr";
    WriteAll(target, "old");
    ASSERT_EQ(symbolic ? symlink(target.c_str(), final_path.c_str()) : link(target.c_str(), final_path.c_str()), 0);

    OutputFile f;
    std::string err;
    ASSERT_TRUE(f.Create(final_path, &err)) << err;
    ASSERT_TRUE(f.Write("new", 3, &err)) << err;
    ASSERT_TRUE(f.Finish(&err)) << err;
    ASSERT_TRUE(f.Publish(&err)) << err;

    EXPECT_EQ(ReadAll(target), "old") << (symbolic ? "symbolic" : "hard") << " link";
    struct stat st;
    // lstat looks at the name itself, where stat would follow a symbolic link left in place and
    // report its target as a regular file.
    ASSERT_EQ(lstat(final_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // A hard link left in place would count 2, since "target" would still share the file.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(ReadAll(final_path), "new");
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"N.hdr", "target"}));
  }
}

TEST(OutputFile, CreateFailsWithTheSystemsReason) {
  TempFolder dir;
  const std::string locked = dir / "locked";
  ASSERT_TRUE(fs::create_directory(locked));
  // The run must reach the system as a user the permissions apply to.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // Nobody may write in this folder, but others may still enter it, so creating a file there fails
  // for want of write permission.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  struct Row {
    std::string final_path;
    int error_number;
  };
  // The first row also shows that Create does not make a missing folder.
  const Row rows[] = {{dir / "absent/N.raw", ENOENT}, {locked + "/N.raw", EACCES}};
  for (const Row& r : rows) {
    ChildEnd end = RunInChild([&r] {
      // Root passes over permission bits, so the child gives it up, which it could not undo in
      // this process. The group goes first: after setuid it would no longer have the right to
      // change it.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return std::string("cannot become nobody");
      OutputFile f;
      std::string err;
      if (f.Create(r.final_path, &err)) return std::string("created");
      return err;
    });
    EXPECT_EQ(end.report, std::strerror(r.error_number)) << r.final_path;
  }
  // A failed Create leaves neither a temporary file nor the absent folder behind.
  EXPECT_EQ(dir.Names(), std::set<std::string>{"locked"});
  EXPECT_TRUE(fs::is_empty(locked));
}

#endif  // _WIN32

}  // namespace
}  // namespace qrs
