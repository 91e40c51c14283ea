/*
 * Exercises the small helper layer under the data library: bounded string copy and case-folding
 * compare, file queries by stream or path, directory creation, line and key input, sleeps, and a
 * few constant helpers. Input tests put a pipe in place of standard input, which the test writes
 * and closes, so the end of input arrives when the test chooses. Timing tests run on a virtual
 * clock, so a sleep or a scripted key moves that clock instead of waiting. File tests run inside a
 * temporary directory.
 */
#include "data/kv_utility.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <string>

#include "platform/console.h"
#include "tests/support/stdin_pipe.h"
#include "tests/support/test_support.h"

namespace {

using tarlok_test::ScopedTempDir;
using tarlok_test::ScopedVirtualClock;
using tarlok_test::StdinPipe;

// The return counts the bytes stored, terminator included. For example, "abc" copied with size 3
// stores 'a', 'b' and the terminator, and returns 3. A size of zero or below writes nothing but
// still returns 1. A null source is copied as an empty string.
TEST(KvStrCopy, CopiesAtMostSizeMinusOneAndTerminates) {
  struct Case {
    const char* src;
    int size, result;
    const char* dst;  // nullptr: nothing written
  } cases[] = {
      {"abc", 5, 4, "abc"}, {"abc", 4, 4, "abc"}, {"abc", 3, 3, "ab"}, {"abc", 1, 1, ""},
      {"abc", 0, 1, nullptr}, {"abc", -5, 1, nullptr}, {"", 8, 1, ""}, {nullptr, 4, 1, ""},
      {nullptr, 0, 1, nullptr},
  };
  for (const Case& c : cases) {
    char buf[8];
    // The '#' fill shows which bytes the copy touched.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(c.result, KvStrCopy(buf, c.src, c.size)) << c.src << "/" << c.size;
    if (c.dst) {
      EXPECT_STREQ(c.dst, buf) << c.size;
      // Every byte from index size onward must keep its '#', so the copy never writes beyond size
      // bytes, even when the source is longer.
      for (int i = c.size; i < 8; ++i) EXPECT_EQ('#', buf[i]) << "written past the size";
    } else {
      // A null dst in the table marks the sizes where not even a terminator may be written.
      EXPECT_EQ('#', buf[0]) << c.size;
    }
  }
  EXPECT_EQ(0, KvStrCopy(nullptr, "abc", 4));
}

// Both strings are upper-cased and compared byte by byte up to n, terminators included. "abc"
// against "ABCD" with n 4 meets the terminator against 'D' and gives -1, while n 3 stops before it
// and gives 0. A count of zero or below, or a null string, gives 0. The byte 0xE9 sorts after 'A'.
TEST(KvStrCompareNoCase, ComparesUpperCasedWithTheTerminators) {
  struct Case {
    const char *a, *b;
    int n, result;
  } cases[] = {
      {"abc", "ABC", 10, 0}, {"abd", "ABC", 2, 0},  {"abd", "ABC", 3, 1},  {"abc", "ABCD", 4, -1},
      {"abc", "ABCD", 99, -1}, {"abc", "ABCD", 3, 0}, {"a", "B", 1, -1},   {"abc", "abd", 0, 0},
      {"abc", "abd", -1, 0},  {"\xe9", "A", 1, 1},    {nullptr, "A", 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.result, KvStrCompareNoCase(c.a, c.b, c.n)) << (c.a ? c.a : "null") << " " << c.b << " " << c.n;
}

TEST(KvFiles, ExistenceSizeTimeAndDirectories) {
  ScopedTempDir dir;
  FILE* fp = std::fopen("five.txt", "w+");
  ASSERT_NE(nullptr, fp);
  std::fputs("12345", fp);
  // Flushing puts the five bytes in the file, so the size read through the descriptor is 5. It
  // also leaves no buffered write that could change the time set next.
  std::fflush(fp);
  struct utimbuf when = {1612787696, 1612787696};
  ASSERT_EQ(0, utime("five.txt", &when));
  EXPECT_EQ(5, KvFileSize(fp));
  EXPECT_EQ(1612787696, KvFileTime(fp));
  struct utimbuf later = {4294967396, 4294967396};  // 2106-02-07 06:29:56, past 32 bits
  ASSERT_EQ(0, utime("five.txt", &later));
  EXPECT_EQ(4294967396, KvFileTime(fp));
  pl::FileStatus status{};
  EXPECT_EQ(0, KvFstat(fileno(fp), &status));
  EXPECT_EQ(5, status.size);
  EXPECT_FALSE(status.isDirectory);
  std::fclose(fp);

  EXPECT_EQ(1, KvFileExists("five.txt"));
  EXPECT_EQ(1, KvFileReadable("five.txt"));
  EXPECT_EQ(0, KvFileExists("missing.txt"));
  EXPECT_EQ(0, KvFileReadable("missing.txt"));
  EXPECT_EQ(0, KvFileExists(nullptr));

  EXPECT_EQ(0, KvMakeDir("out"));
  EXPECT_EQ(1, KvFileExists("out"));
  EXPECT_EQ(-1, KvMakeDir("out"));  // exists already
  // KvMkdir creates no missing parents, so it fails under the absent "no" but works inside "out".
  EXPECT_EQ(-1, KvMkdir("no/such/parent"));
  EXPECT_EQ(0, KvMkdir("out/inner"));
  EXPECT_EQ(-1, KvMakeDir(nullptr));

  if (geteuid() != 0) {  // root reads anything
    // With every permission bit removed, the file still exists but can no longer be read, so the
    // two queries give different answers.
    ASSERT_EQ(0, chmod("five.txt", 0));
    EXPECT_EQ(1, KvFileExists("five.txt"));
    EXPECT_EQ(0, KvFileReadable("five.txt"));
  }
}

TEST(KvFiles, FailedStatusQueryIsReported) {
  // A stream with no descriptor underneath: its status cannot be queried.
  cookie_io_functions_t none{};
  FILE* fp = fopencookie(nullptr, "r", none);
  ASSERT_NE(nullptr, fp);
  testing::internal::CaptureStdout();
  // Each failed query returns -1 and prints its own line, so two calls give the message twice.
  EXPECT_EQ(-1, KvFileSize(fp));
  EXPECT_EQ(-1, KvFileTime(fp));
  EXPECT_EQ("Could not get file stats\nCould not get file stats\n",
            testing::internal::GetCapturedStdout());
  std::fclose(fp);
  EXPECT_EQ(-1, KvFileSize(nullptr));
  EXPECT_EQ(-1, KvFileTime(nullptr));
  pl::FileStatus status{};
  // KvFstat refuses both a bad descriptor and a null status with -1.
  EXPECT_EQ(-1, KvFstat(-1, &status));
  EXPECT_EQ(-1, KvFstat(0, nullptr));
}

TEST(KvReadLine, KeepsWhatFitsAndDropsTheRestOfTheLine) {
  StdinPipe in;
  in.Write("abcdef\nxy\n\nlast");
  in.Close();
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(0, KvReadLine(buf, 0));  // nothing read or written
  EXPECT_EQ('#', buf[0]);
  EXPECT_EQ(0, KvReadLine(nullptr, 4));
  // With a buffer of 4, "abcdef" keeps "abc" and returns 4 (characters plus terminator). "def" is
  // thrown away, because the next call starts on "xy".
  EXPECT_EQ(4, KvReadLine(buf, 4));
  EXPECT_STREQ("abc", buf);
  // The byte after the terminator keeps its '#', so no more than size bytes are written.
  EXPECT_EQ('#', buf[4]);
  EXPECT_EQ(3, KvReadLine(buf, 4));
  EXPECT_STREQ("xy", buf);
  EXPECT_EQ(1, KvReadLine(buf, 4));
  EXPECT_STREQ("", buf);
  EXPECT_EQ(5, KvReadLine(buf, sizeof buf));  // the end of input ends the line
  EXPECT_STREQ("last", buf);
  // Once the input is used up, each call returns 1 with an empty string, even with a one-byte
  // buffer.
  EXPECT_EQ(1, KvReadLine(buf, sizeof buf));
  EXPECT_EQ(1, KvReadLine(buf, 1));
}

TEST(KvKeys, NoWaitWaitAndEnterEcho) {
  StdinPipe in;
  EXPECT_EQ(1, KvKeyboardMode(1));
  EXPECT_EQ(-1, KvGetKeyNoWait());  // no key: at once
  // Three keys are queued: 'y', a carriage return and a three-byte escape sequence.
  in.Write("y\r\x1b[A");
  testing::internal::CaptureStdout();
  EXPECT_EQ('y', KvGetKey(0));
  // The single newline captured over these reads is the echo of the carriage return, which comes
  // back as 13.
  EXPECT_EQ(13, KvGetKeyWait());
  EXPECT_EQ(72, KvGetKeyNoWait());  // a cursor key gives its second code
  EXPECT_EQ("\n", testing::internal::GetCapturedStdout());
  in.Close();
  EXPECT_EQ(-1, KvGetKeyNoWait());
  EXPECT_EQ(3, KvGetKeyWait());  // the end of input is Ctrl-C to a waiting prompt
  EXPECT_EQ(0, KvKeyboardMode(0));
  EXPECT_EQ(0, KvKeyboardMode(2));
}

TEST(KvKeys, ScriptedKeysWaitOnTheVirtualClock) {
  ScopedVirtualClock vc(100.0);
  // The key is scheduled 2.0 seconds on, and the clock starts at 100. The no-wait read finds
  // nothing yet, and the waiting read moves the clock to 102 before returning 'q'.
  pl::InstallKeyScript({{2.0, 'q'}});
  EXPECT_EQ(-1, KvGetKeyNoWait());
  EXPECT_EQ('q', KvGetKeyWait());
  EXPECT_DOUBLE_EQ(102.0, pl::ActiveClock().Now());
  // With the script used up, a waiting read returns 3, the same as at the end of piped input.
  EXPECT_EQ(3, KvGetKeyWait());
  pl::RemoveKeyScript();
}

TEST(KvSleep, GoesThroughThePlatformClock) {
  ScopedVirtualClock vc(100.0);
  // Zero and negative times return at once and leave the clock alone.
  EXPECT_EQ(0, KvSleep(0));
  EXPECT_EQ(0, KvSleep(-5));
  EXPECT_DOUBLE_EQ(100.0, pl::ActiveClock().Now());
  // All three calls count in milliseconds: 250 + 1000 + 750 ms makes 2.0 s, taking the clock from
  // 100 to 102.
  EXPECT_EQ(0, KvSleep(250));
  EXPECT_EQ(0, KvSleepMs(1000));
  EXPECT_EQ(0, KvWaitMs(750));
  EXPECT_DOUBLE_EQ(102.0, pl::ActiveClock().Now());
}

TEST(KvMisc, VersionAndFlags) {
  int revision = 0;
  // The version is returned and also written through the pointer, which may be null.
  EXPECT_EQ(103, KvHelperGetVersion(&revision));
  EXPECT_EQ(103, revision);
  EXPECT_EQ(103, KvHelperGetVersion(nullptr));
  // KvNotOneFlag gives 0 only for 1; both 0 and 2 give -1.
  EXPECT_EQ(0, KvNotOneFlag(1));
  EXPECT_EQ(-1, KvNotOneFlag(0));
  EXPECT_EQ(-1, KvNotOneFlag(2));
  KvFlushOutput();
}

}  // namespace
