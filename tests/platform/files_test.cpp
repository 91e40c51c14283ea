// Tests of the file layer: the rename that never replaces, streams that fail
// where a fault rule says, truncation, and the rules' matching by file name;
// the held descriptors that tell a path taken away, and the directory lock;
// the file made, written, cut and renamed through what the process holds,
// and the rules that take a file away just before a call.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files_faults.h"
#include "tests/support/test_support.h"

namespace {

using pl::RenameResult;
namespace ff = pl::filefault;

class FilesTest : public ::testing::Test {
 protected:
  void TearDown() override { ff::Clear(); }
  void Write(const char* name, const std::string& text) {
    FILE* fp = pl::OpenStream(name, "wb");
    ASSERT_NE(nullptr, fp);
    ASSERT_EQ(text.size(), pl::WriteStream(fp, text.data(), text.size()));
    ASSERT_TRUE(pl::CloseStream(fp));
  }
  tarlok_test::ScopedTempDir dir;
};

// Both ways of renaming: the kernel's no-replace rename, and the hard-link
// fallback of file systems without it.
class RenameTest : public FilesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RenameTest, NeverReplacesAnExistingFile) {
  if (GetParam()) ff::Add({.op = ff::Op::Rename, .noReplaceUnsupported = true, .times = -1});
  Write("a", "first");
  Write("b", "second");
  EXPECT_EQ(RenameResult::TargetExists, pl::RenameNoReplace("a", "b"));
  EXPECT_EQ("first", dir.Read("a"));
  EXPECT_EQ("second", dir.Read("b"));

  EXPECT_EQ(RenameResult::Renamed, pl::RenameNoReplace("a", "c"));
  EXPECT_FALSE(pl::FileAccessible("a", false));
  EXPECT_EQ("first", dir.Read("c"));
  EXPECT_EQ(RenameResult::Failed, pl::RenameNoReplace("missing", "d"));
  EXPECT_FALSE(pl::FileAccessible("d", false));
}

INSTANTIATE_TEST_SUITE_P(Files, RenameTest, ::testing::Bool(),
                         [](const auto& i) { return i.param ? "LinkFallback" : "NoReplace"; });

TEST_F(FilesTest, InjectedRenameFailureChangesNothing) {
  Write("a", "x");
  const int rule = ff::Add({.op = ff::Op::Rename, .path = "b"});
  EXPECT_EQ(RenameResult::Failed, pl::RenameNoReplace("a", "b"));
  EXPECT_EQ(1, ff::Fired(rule));
  EXPECT_EQ("x", dir.Read("a"));
  EXPECT_EQ(RenameResult::Renamed, pl::RenameNoReplace("a", "b"));
}

// A write that crosses the rule's byte stops there, in append mode too (the
// position then counts from the file's size at the open).
TEST_F(FilesTest, WriteFailsAtTheChosenByteOfTheFile) {
  Write("f", "0123");
  ff::Add({.op = ff::Op::Write, .path = "f", .atByte = 6});
  FILE* fp = pl::OpenStream("f", "ab");
  ASSERT_NE(nullptr, fp);
  EXPECT_EQ(1u, pl::WriteStream(fp, "4", 1));
  EXPECT_EQ(1u, pl::WriteStream(fp, "5678", 4));  // only "5" goes out
  EXPECT_EQ(3u, pl::WriteStream(fp, "abc", 3));    // the rule acted once
  EXPECT_TRUE(pl::CloseStream(fp));
  EXPECT_EQ("012345abc", dir.Read("f"));
}

// A read that crosses the rule's byte delivers the bytes before it; the
// failure comes next and stays. Reading a directory fails, not ends.
TEST_F(FilesTest, ReadFailsAtTheChosenByteAndStaysFailed) {
  Write("f", "0123456789");
  ff::Add({.op = ff::Op::Read, .path = "f", .atByte = 4});
  FILE* fp = pl::OpenStream("f", "rb");
  ASSERT_NE(nullptr, fp);
  char b[16] = {};
  EXPECT_EQ(3, pl::ReadStream(fp, b, 3));
  EXPECT_EQ(1, pl::ReadStream(fp, b + 3, 8));
  EXPECT_EQ("0123", std::string(b));
  EXPECT_EQ(-1, pl::ReadStream(fp, b, 8));
  EXPECT_EQ(-1, pl::ReadStream(fp, b, 8));
  EXPECT_TRUE(pl::CloseStream(fp));
  fp = pl::OpenStream("f", "rb");
  EXPECT_EQ(10, pl::ReadStream(fp, b, sizeof b));
  EXPECT_EQ(0, pl::ReadStream(fp, b, sizeof b));
  pl::CloseStream(fp);

  ASSERT_TRUE(pl::MakeDirectory("d"));
  pl::FileStatus status;
  ASSERT_TRUE(pl::PathStatus("d", &status));
  EXPECT_FALSE(status.isRegular);
  ASSERT_TRUE(pl::PathStatus("f", &status));
  EXPECT_TRUE(status.isRegular);
  fp = pl::OpenStream("d", "r");
  ASSERT_NE(nullptr, fp);
  EXPECT_EQ(-1, pl::ReadStream(fp, b, sizeof b));
  pl::CloseStream(fp);
}

TEST_F(FilesTest, RulesMatchTheNameOrATrailingPartOfThePath) {
  ASSERT_TRUE(pl::MakeDirectory("d"));
  ff::Add({.op = ff::Op::Open, .path = "Wavix.tmp", .times = -1});
  EXPECT_EQ(nullptr, pl::OpenStream("d/Wavix.tmp", "wb"));
  EXPECT_EQ(nullptr, pl::OpenStream("Wavix.tmp", "wb"));
  FILE* other = pl::OpenStream("d/XWavix.tmp", "wb");
  EXPECT_NE(nullptr, other);
  pl::CloseStream(other);

  ff::Add({.op = ff::Op::Flush, .skip = 1});
  ff::Add({.op = ff::Op::Close});
  ff::Add({.op = ff::Op::MakeDirectory, .path = "e"});
  ff::Add({.op = ff::Op::Status, .path = "g"});
  FILE* fp = pl::OpenStream("g", "wb");
  ASSERT_NE(nullptr, fp);
  pl::WriteStream(fp, "xyz", 3);
  EXPECT_FALSE(pl::CloseStream(fp));  // reported, but the file is closed and written
  fp = pl::OpenStream("g", "ab");
  ASSERT_NE(nullptr, fp);
  EXPECT_TRUE(pl::FlushStream(fp));
  EXPECT_FALSE(pl::FlushStream(fp));
  pl::FileStatus status;
  EXPECT_FALSE(pl::DescriptorStatus(pl::StreamDescriptor(fp), &status));
  EXPECT_TRUE(pl::DescriptorStatus(pl::StreamDescriptor(fp), &status));
  EXPECT_EQ(3, status.size);
  EXPECT_TRUE(pl::CloseStream(fp));
  EXPECT_EQ("xyz", dir.Read("g"));
  EXPECT_FALSE(pl::MakeDirectory("e"));
  EXPECT_TRUE(pl::MakeDirectory("e"));
}

// A held descriptor follows its file: the path still names it, names
// nothing (with the system's reason) or names another file; and the file's
// own path is where it went, none once it is removed.
TEST_F(FilesTest, AHeldFileIsToldFromWhatItsPathNamesNow) {
  const int fd = pl::CreateNewFile("a", -1);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pl::PathIdentity::Same, pl::PathNames("a", fd));
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(here + "/a", pl::DescriptorPath(fd));
  std::filesystem::create_directory("d");
  std::filesystem::rename("a", "d/b");
  std::string why;
  EXPECT_EQ(pl::PathIdentity::Missing, pl::PathNames("a", fd, &why));
  EXPECT_EQ("No such file or directory", why);
  EXPECT_EQ(here + "/d/b", pl::DescriptorPath(fd));
  Write("a", "y");
  EXPECT_EQ(pl::PathIdentity::Other, pl::PathNames("a", fd));
  // Removed from its folder with another link left elsewhere: the system's
  // last name of it ("... (deleted)") is not where it is.
  ASSERT_EQ(0, link("d/b", "elsewhere"));
  EXPECT_TRUE(pl::RemoveFile("d/b"));
  bool linked = false;
  EXPECT_EQ("", pl::DescriptorPath(fd, &linked));
  EXPECT_TRUE(linked);
  EXPECT_TRUE(pl::RemoveFile("elsewhere"));
  EXPECT_EQ("", pl::DescriptorPath(fd, &linked));
  EXPECT_FALSE(linked);
  pl::CloseDescriptor(fd);

  ff::Add({.op = ff::Op::Remove, .path = "a"});
  EXPECT_FALSE(pl::RemoveFile("a", &why));
  EXPECT_EQ("Input/output error", why);
  EXPECT_FALSE(pl::RemoveFile("missing", &why));
  EXPECT_EQ("No such file or directory", why);
  EXPECT_TRUE(pl::RemoveFile("a"));
  EXPECT_EQ(here, pl::CurrentDirectory());
}

// A held directory's lock keeps out every other holder (another process, or
// another hold in this one) until its descriptor is closed.
TEST_F(FilesTest, AHeldDirectoryKeepsOutEveryOtherHolder) {
  std::filesystem::create_directory("d");
  int first = -1, second = -1;
  ASSERT_EQ(pl::HoldResult::Locked, pl::HoldDirectory("d", &first));
  EXPECT_EQ(pl::HoldResult::HeldElsewhere, pl::HoldDirectory("d", &second));
  EXPECT_EQ(-1, second);
  const int other = open("d", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  EXPECT_NE(0, flock(other, LOCK_EX | LOCK_NB));  // what another recorder sees
  pl::CloseDescriptor(first);
  EXPECT_EQ(0, flock(other, LOCK_EX | LOCK_NB));
  EXPECT_EQ(pl::HoldResult::HeldElsewhere, pl::HoldDirectory("d", &second));
  close(other);
  ASSERT_EQ(pl::HoldResult::Locked, pl::HoldDirectory("d", &second));
  EXPECT_EQ(pl::PathIdentity::Same, pl::PathNames("d", second));
  pl::CloseDescriptor(second);
  std::string why;
  EXPECT_EQ(pl::HoldResult::Failed, pl::HoldDirectory("missing", &second, &why));
  EXPECT_EQ("No such file or directory", why);
  Write("f", "x");
  EXPECT_EQ(pl::HoldResult::Failed, pl::HoldDirectory("f", &second));
  EXPECT_TRUE(std::filesystem::is_empty("d"));  // the lock leaves no file behind

  // A file system that takes no lock (a Lock rule) holds it open all the
  // same; an open rule fails the hold with a reason of its own.
  ff::Add({.op = ff::Op::Lock, .path = "d"});
  ASSERT_EQ(pl::HoldResult::Unlocked, pl::HoldDirectory("d", &first));
  EXPECT_EQ(pl::PathIdentity::Same, pl::PathNames("d", first));
  pl::CloseDescriptor(first);
  ff::Add({.op = ff::Op::Open, .path = "d"});
  EXPECT_EQ(pl::HoldResult::Failed, pl::HoldDirectory("d", &first, &why));
  EXPECT_EQ("Input/output error", why);
}

// A file made through the process's hold: never over one that exists, and
// written, cut back and renamed through its descriptor and its folder's,
// wherever their names lead now.
TEST_F(FilesTest, AFileMadeHereIsReachedThroughWhatTheProcessHolds) {
  namespace fs = std::filesystem;
  fs::create_directory("d");
  int held = -1;
  ASSERT_EQ(pl::HoldResult::Locked, pl::HoldDirectory("d", &held));
  Write("d/taken", "x");
  bool exists = false;
  EXPECT_EQ(-1, pl::CreateNewFile("d/taken", held, &exists));
  EXPECT_TRUE(exists);
  const int fd = pl::CreateNewFile("d/f", held, &exists);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(exists);
  // The folder moved and another made in its place: the calls follow the
  // held one.
  fs::rename("d", "d.old");
  fs::create_directory("d");
  FILE* fp = pl::OpenDescriptorStream(fd, true);
  ASSERT_NE(nullptr, fp);
  ASSERT_EQ(5u, pl::WriteStream(fp, "hello", 5));
  ASSERT_TRUE(pl::CloseStream(fp));
  fp = pl::OpenDescriptorStream(fd, true);
  ASSERT_EQ(6u, pl::WriteStream(fp, " world", 6));
  pl::CloseStream(fp);
  EXPECT_TRUE(pl::TruncateDescriptor(fd, 5));
  EXPECT_EQ(RenameResult::TargetExists, pl::RenameNoReplace("d/f", "d/taken", held));
  EXPECT_EQ(RenameResult::Renamed, pl::RenameNoReplace("d/f", "d/g", held));
  EXPECT_EQ(pl::PathIdentity::Same, pl::PathNames("d/g", fd, nullptr, held));
  pl::FileStatus status;
  EXPECT_TRUE(pl::PathStatus("d/g", &status, held));
  EXPECT_EQ(5, status.size);
  EXPECT_TRUE(fs::is_empty("d"));
  EXPECT_EQ("hello", dir.Read("d.old/g"));
  fp = pl::OpenDescriptorStream(fd, false);  // at its start
  char head[3] = {};
  EXPECT_EQ(2, pl::ReadStream(fp, head, 2));
  EXPECT_STREQ("he", head);
  pl::CloseStream(fp);
  EXPECT_TRUE(pl::RemoveFile("d/g", nullptr, held));
  EXPECT_FALSE(fs::exists("d.old/g"));
  // Rules name such a file by the path it was made at.
  ff::Add({.op = ff::Op::Open, .path = "f"});
  EXPECT_EQ(nullptr, pl::OpenDescriptorStream(fd, true));
  ff::Add({.op = ff::Op::Truncate, .path = "f"});
  EXPECT_FALSE(pl::TruncateDescriptor(fd, 0));
  // Every descriptor the layer keeps is closed on exec: a program started
  // from here never holds the folder's lock or a file of the run.
  fp = pl::OpenDescriptorStream(fd, true);
  ASSERT_NE(nullptr, fp);
  for (const int d : {held, fd, pl::StreamDescriptor(fp)}) EXPECT_NE(0, fcntl(d, F_GETFD) & FD_CLOEXEC) << d;
  pl::CloseStream(fp);
  pl::CloseDescriptor(fd);
  pl::CloseDescriptor(held);
}

// A rule that takes the file away does it just before the call, which then
// runs: the file removed, another put in its place, or its folder swapped.
TEST_F(FilesTest, ARuleTakesTheFileAwayJustBeforeTheCall) {
  namespace fs = std::filesystem;
  fs::create_directory("d");
  Write("d/a", "mine");
  ff::Add({.op = ff::Op::Rename, .path = "a", .takeAway = ff::TakeAway::Remove});
  EXPECT_EQ(RenameResult::Failed, pl::RenameNoReplace("d/a", "d/b"));
  EXPECT_FALSE(fs::exists("d/a"));
  Write("d/a", "mine");
  ff::Add({.op = ff::Op::Rename, .path = "a", .takeAway = ff::TakeAway::Replace});
  EXPECT_EQ(RenameResult::Renamed, pl::RenameNoReplace("d/a", "d/b"));
  EXPECT_EQ("another program's file\n", dir.Read("d/b"));
  const int rule = ff::Add({.op = ff::Op::Open, .path = "b", .takeAway = ff::TakeAway::SwapFolder});
  FILE* fp = pl::OpenStream("d/b", "rb");
  EXPECT_EQ(nullptr, fp);  // the folder it was in is d.old now
  EXPECT_EQ(1, ff::Fired(rule));
  EXPECT_TRUE(fs::is_empty("d"));
  EXPECT_EQ("another program's file\n", dir.Read("d.old/b"));
  // A rule that never acts counts the calls it matches.
  const int counter = ff::Add({.op = ff::Op::Status, .path = "b", .times = 0});
  pl::FileStatus status;
  EXPECT_TRUE(pl::PathStatus("d.old/b", &status));
  EXPECT_TRUE(pl::PathStatus("d.old/b", &status));
  EXPECT_EQ(2, ff::Seen(counter));
  EXPECT_EQ(0, ff::Fired(counter));
}

}  // namespace
