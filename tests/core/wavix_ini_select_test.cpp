// Tests of settings-file selection and loading: no name, an empty name, a
// named file with a directory part, a missing name, a name too long to keep,
// a directory, and a default file that cannot be written.
#include "core/wavix_ini_select.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/wavix_ini_writer.h"
#include "platform/files.h"
#include "tests/core/ini_fixture.h"

namespace {

namespace ff = pl::filefault;
using tarlok_test::IniTest;
using tarlok_test::WriteText;

constexpr char kNoIniFile[] =
    "No ini file       \n\n  ... saving settings to default ini file\n  ... running with defaults\n";

class SelectTest : public IniTest {
 protected:
  void SetUp() override {
    IniTest::SetUp();
    ::testing::internal::CaptureStdout();  // the load's info line
  }
  void TearDown() override {
    ::testing::internal::GetCapturedStdout();
    IniTest::TearDown();
  }
  static bool Exists(const char* path) { return pl::FileAccessible(path, false); }
};

TEST_F(SelectTest, NoNameWritesAndReadsTheDefaultFile) {
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    Messages().clear();
    WriteText(kWavixDefaultIniName, "ToggleLed = Off\n");  // an earlier one is overwritten
    ASSERT_EQ(kWavixIniDefault, WavixSelectIniFile(name));
    EXPECT_STREQ("WavixSetupDefault.ini", WavixPaths.IniPath);
    EXPECT_STREQ("WavixSetupDefault.ini", WavixPaths.IniBareName);
    ASSERT_EQ(1u, Messages().size());
    const auto& m = Messages()[0];
    EXPECT_EQ(kNoIniFile, m.text);
    EXPECT_EQ(1, m.level);
    EXPECT_EQ(1, m.display);
    EXPECT_EQ(0, m.action);
    EXPECT_EQ("2024/05/06 07:08:09 Warning = " + std::string(kNoIniFile) + "\n", m.logLine);
    EXPECT_EQ(0, dir.Read(kWavixDefaultIniName).find("; FILE: WavixSetupDefault.ini\n"));

    WavixSettings.ToggleLed = 0;
    EXPECT_EQ(1, WavixLoadIniFile(name));
    EXPECT_EQ(1, WavixSettings.ToggleLed);
    EXPECT_EQ(0, dir.Read("Wavix.rpt").find("; Tarlok INI DATA from [WavixSetupDefault.ini]:\n"));
  }
  EXPECT_EQ("", ErrorLine());
}

TEST_F(SelectTest, ANamedFileIsReadWithItsWholePath) {
  ASSERT_EQ(0, mkdir("cfg", 0755));
  WriteText("cfg/run.ini", "ToggleLed = Off\n");
  ASSERT_EQ(kWavixIniNamed, WavixSelectIniFile("cfg/run.ini"));
  EXPECT_STREQ("cfg/run.ini", WavixPaths.IniPath);
  EXPECT_STREQ("run.ini", WavixPaths.IniBareName);
  // Reloading names the current path itself.
  ASSERT_EQ(1, WavixLoadIniFile(WavixPaths.IniPath));
  EXPECT_STREQ("cfg/run.ini", WavixPaths.IniPath);
  EXPECT_EQ(0, WavixSettings.ToggleLed);
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(Exists(kWavixDefaultIniName));
}

TEST_F(SelectTest, AMissingFileEndsTheProgram) {
  WriteText("keep.ini", "");
  ASSERT_EQ(kWavixIniNamed, WavixSelectIniFile("keep.ini"));
  for (const char* name : {"missing.ini", "%s%n.ini"}) {
    Messages().clear();
    EXPECT_EQ(kWavixIniMissing, WavixSelectIniFile(name));
    ASSERT_EQ(1u, Messages().size());
    EXPECT_EQ("ini file " + std::string(name) + " does not exist     \n\n   Try again or run with no ini file",
              Messages()[0].text);
    EXPECT_EQ(2, Messages()[0].level);
    EXPECT_EQ(1, Messages()[0].action);
    EXPECT_STREQ("keep.ini", WavixPaths.IniPath);
    EXPECT_EQ(0, WavixLoadIniFile(name));
  }
  EXPECT_FALSE(Exists(kWavixDefaultIniName));
  EXPECT_FALSE(Exists("Wavix.rpt"));
}

// A name that does not fit is refused, even when it exists: cut to fit it
// would name another file.
TEST_F(SelectTest, ANameTooLongIsNeverCutAndOpened) {
  const std::string folder(250, 'd');
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  const std::string name = folder + "/run-settings.ini";  // 267 characters
  WriteText(name, "ToggleLed = Off\n");
  WriteText(name.substr(0, 255), "DisplayInfo = Off\n");
  WriteText("keep.ini", "");
  ASSERT_EQ(kWavixIniNamed, WavixSelectIniFile("keep.ini"));
  EXPECT_EQ(kWavixIniMissing, WavixSelectIniFile(name.c_str()));
  ASSERT_EQ(1u, Messages().size());
  EXPECT_EQ("ini file name is longer than 255 characters     \n\n   Try again with a shorter name", Messages()[0].text);
  EXPECT_EQ(2, Messages()[0].level);
  EXPECT_EQ(1, Messages()[0].action);
  EXPECT_STREQ("keep.ini", WavixPaths.IniPath);
  EXPECT_EQ(0, WavixLoadIniFile(name.c_str()));
  EXPECT_EQ(1, WavixSettings.DisplayInfo);
  EXPECT_FALSE(Exists("Wavix.rpt"));
  // 255 characters fit.
  Messages().clear();
  EXPECT_EQ(kWavixIniNamed, WavixSelectIniFile(name.substr(0, 255).c_str()));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SelectTest, ADirectoryIsNoSettingsFile) {
  ASSERT_EQ(0, mkdir("dir.ini", 0755));
  EXPECT_EQ(kWavixIniNamed, WavixSelectIniFile("dir.ini"));
  EXPECT_EQ(0, WavixLoadIniFile("dir.ini"));
  EXPECT_EQ("ERROR[dir.ini] : line 1 : unable to open .ini file", ErrorLine());
  EXPECT_FALSE(Exists("Wavix.rpt"));
}

// A load that fails, with an error callback that returns (as the windowed
// program's does), leaves everything as it was before it: the settings, the
// layout, the sizes and the paths, the settings file's own among them. The
// report still describes the settings in force.
TEST_F(SelectTest, AFailedLoadLeavesEverythingAndTheReportAsTheyWere) {
  ASSERT_EQ(0, mkdir("cfg", 0755));
  WriteText("cfg/good.ini", "AtodModelName = TARL08\nSamplingRate = 9765.625\nOutputFileNaming = Single\n");
  WriteText("bad.ini", "ToggleLed = maybe\n");
  ASSERT_EQ(1, WavixLoadIniFile("cfg/good.ini"));
  // A report written again, even of the same settings, would lose the mark.
  const std::string report = dir.Read("Wavix.rpt") + "; not rewritten\n";
  WriteText("Wavix.rpt", report);
  const WavixSettingsStruct settings = WavixSettings;
  const WavixLayoutStruct layout = WavixLayout;
  const WavixPathsStruct paths = WavixPaths;
  const WavixAcqStateStruct state = WavixAcqState;
  ASSERT_EQ(0, mkdir("dir.ini", 0755));
  // Without a name the default file is written, and then cannot be read.
  ff::Add({.op = ff::Op::Read, .path = kWavixDefaultIniName});
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"bad.ini", "ERROR[bad.ini] : line 1 : ToggleLed must = {ON,OFF}"},
      {"dir.ini", "ERROR[dir.ini] : line 1 : unable to open .ini file"},
      {"", "ERROR[WavixSetupDefault.ini] : line 1 : unable to read .ini file"},
  };
  for (const auto& c : cases) {
    tarlok_test::ClearIniErrors();
    EXPECT_EQ(0, WavixLoadIniFile(c.name)) << c.name;
    EXPECT_EQ(c.error, ErrorLine());
    EXPECT_EQ(0, std::memcmp(&settings, &WavixSettings, sizeof settings)) << c.name;
    EXPECT_EQ(0, std::memcmp(&layout, &WavixLayout, sizeof layout)) << c.name;
    EXPECT_EQ(0, std::memcmp(&paths, &WavixPaths, sizeof paths)) << c.name;
    EXPECT_EQ(0, std::memcmp(&state, &WavixAcqState, sizeof state)) << c.name;
    EXPECT_EQ(report, dir.Read("Wavix.rpt")) << c.name;
  }
  EXPECT_STREQ("cfg/good.ini", WavixPaths.IniPath);
  EXPECT_STREQ("good.ini", WavixPaths.IniBareName);
  EXPECT_STREQ("TARL08", WavixLayout.ModelString);
  EXPECT_EQ(4882, WavixAcqState.ChBufPts);
  EXPECT_EQ(0, report.find("; Tarlok INI DATA from [cfg/good.ini]:\n"));
}

// Single naming in a folder that another recorder holds: the load is
// refused after the error that names the folder, before the report, so the
// other recorder's report stays as it is, and the settings in force are
// those from before. Once the folder is free, the same file loads.
TEST_F(SelectTest, ALoadRefusedInAHeldFolderLeavesTheReportThere) {
  WriteText("keep.ini", "ToggleLed = Off\n");
  WriteText("single.ini", "OutputFileNaming = Single\nOutputFileNbuffers = 7\n");
  ASSERT_EQ(kWavixLoaded, WavixLoadIniFile("keep.ini"));
  WriteText("Wavix.rpt", "the other recorder's report\n");
  const WavixSettingsStruct settings = WavixSettings;
  const WavixPathsStruct paths = WavixPaths;
  Messages().clear();
  const int other = open(".", O_RDONLY | O_DIRECTORY);  // the other recorder's hold
  ASSERT_EQ(0, flock(other, LOCK_EX | LOCK_NB));
  EXPECT_EQ(kWavixLoadRefused, WavixLoadIniFile("single.ini"));
  close(other);
  ASSERT_EQ(1u, Messages().size());
  EXPECT_EQ("Another recorder is recording in " + pl::CurrentDirectory() +
                ": give each recorder its own working folder.",
            Messages()[0].text);
  EXPECT_EQ("the other recorder's report\n", dir.Read("Wavix.rpt"));
  EXPECT_EQ(0, std::memcmp(&settings, &WavixSettings, sizeof settings));
  EXPECT_EQ(0, std::memcmp(&paths, &WavixPaths, sizeof paths));
  EXPECT_FALSE(Exists(kWavixDefaultIniName));

  EXPECT_EQ(kWavixLoaded, WavixLoadIniFile("single.ini"));
  EXPECT_EQ(0, dir.Read("Wavix.rpt").find("; Tarlok INI DATA from [single.ini]:\n"));
  EXPECT_EQ(1u, Messages().size());
}

TEST_F(SelectTest, ADefaultFileThatCannotBeWrittenIsReported) {
  ff::Add({.op = ff::Op::Open, .path = kWavixDefaultIniName});
  EXPECT_EQ(0, WavixLoadIniFile(nullptr));
  ASSERT_EQ(2u, Messages().size());
  EXPECT_EQ(kNoIniFile, Messages()[0].text);
  EXPECT_EQ("Could not open ini file WavixSetupDefault.ini to write settings", Messages()[1].text);
  EXPECT_EQ(1, Messages()[1].action);
  EXPECT_EQ("ERROR[WavixSetupDefault.ini] : line 1 : unable to open .ini file", ErrorLine());
}

}  // namespace
