// Tests of the core's records: the defaults, the layout of each model, the
// titles, trigger flags and column kinds laid down for it, and the two text
// helpers.
#include "core/wavix_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/core_fixture.h"

namespace {

using tarlok_test::CoreTest;

// Expected layout for one model code: the code handed to UseModel, then the expected
// AnalogColumns, Channels, Ntraces and ModelString.
struct Model {
  int code;
  int analog, channels, ntraces;
  const char* modelString;
};

// Codes 17 and 0 are expected to get the same eight-analog layout as 24, but with the model string
// "Tarlok" instead of "TARL08".
const Model kModels[] = {
    {20, 4, 7, 9, "TARL04"}, {24, 8, 11, 13, "TARL08"}, {17, 8, 11, 13, "Tarlok"}, {0, 8, 11, 13, "Tarlok"},
};

class LayoutTest : public CoreTest, public ::testing::WithParamInterface<Model> {};

// Every model gets its own columns, titles, trigger flags and kinds: the
// analog channels, then DGTL, PPS and CNTR.
TEST_P(LayoutTest, FollowsTheModel) {
  const Model& m = GetParam();
  // UseModel rebuilds the shared WavixLayout and WavixSettings, so the later reads see this
  // model's values.
  UseModel(m.code);
  const WavixLayoutStruct& l = WavixLayout;
  EXPECT_EQ(m.analog, l.AnalogColumns);
  EXPECT_EQ(m.channels, l.Channels);
  EXPECT_EQ(m.ntraces, l.Ntraces);
  EXPECT_EQ(m.modelString, std::string(l.ModelString));
  // Packing the eight values into vectors makes a failure print all of them at once. The DGTL, PPS
  // and CNTR columns follow straight after the analog ones; with code 20's four analog columns
  // they sit at 4, 5 and 6.
  EXPECT_EQ((std::vector<int>{1, 1, 1, 0, m.analog, m.analog + 1, m.analog + 2, 4}),
            (std::vector<int>{l.DgtlColumns, l.PpsColumns, l.CntrColumns, l.CntrTraces, l.DgtlColumn,
                              l.PpsColumn, l.CntrColumn, l.DigitalTraces}));
  std::vector<std::string> titles;
  std::vector<int> flags, kinds;
  // Collects every one of the kWavixMaxColumns slots, including those past the model's channels.
  for (int c = 0; c < kWavixMaxColumns; ++c) {
    titles.push_back(WavixSettings.ChannelTitle[c]);
    flags.push_back(WavixSettings.ChannelTrigger[c]);
    kinds.push_back(l.ColumnKind[c]);
  }
  std::vector<std::string> wantTitles;
  std::vector<int> wantFlags, wantKinds;
  for (int c = 0; c < m.analog; ++c) {
    // "CH0" plus one digit gives CH00 to CH07. This holds only while a model has fewer than ten
    // analog columns.
    wantTitles.push_back("CH0" + std::to_string(c));
    wantFlags.push_back(1);
    wantKinds.push_back(1);
  }
  for (const char* t : {"DGTL", "PPS", "CNTR"}) wantTitles.push_back(t);
  wantFlags.insert(wantFlags.end(), {0, 0, 0});
  wantKinds.insert(wantKinds.end(), {2, 3, 4});
  // Titles and flags are compared only up to Channels, so slots past that are left unchecked.
  titles.resize(m.channels);
  flags.resize(m.channels);
  EXPECT_EQ(wantTitles, titles);
  EXPECT_EQ(wantFlags, flags);
  // Kinds are padded with 0, so every unused column must report kind 0.
  wantKinds.resize(kWavixMaxColumns, 0);
  EXPECT_EQ(wantKinds, kinds);
  for (int n = 0; n < 4; ++n) EXPECT_EQ("DIG" + std::to_string(n), WavixSettings.DigitalTitle[n]);
}

// Each instance is named by its code, such as Code20, so a failure shows which model broke.
INSTANTIATE_TEST_SUITE_P(Models, LayoutTest, ::testing::ValuesIn(kModels),
                         [](const auto& i) { return "Code" + std::to_string(i.param.code); });

// What a settings file set stays; the rest gets the named model's defaults.
TEST_F(CoreTest, TitlesAndFlagsSetByAFileAreKept) {
  // The FromFile marks are set before UseModel(24), which then fills in the defaults. Slot 4 keeps
  // its title, but its trigger is not marked and goes back to 1. Slot 0 keeps trigger 0, but its
  // title goes back to CH00.
  WavixSettingsStruct& s = WavixSettings;
  std::strcpy(s.ChannelTitle[4], "Seismo");
  s.ChannelTitleFromFile[4] = 1;
  s.ChannelTrigger[0] = 0;
  s.ChannelTriggerFromFile[0] = 1;
  std::strcpy(s.DigitalTitle[2], "Door");
  s.DigitalTitleFromFile[2] = 1;
  UseModel(24);
  EXPECT_STREQ("Seismo", s.ChannelTitle[4]);
  EXPECT_EQ(1, s.ChannelTrigger[4]);
  EXPECT_EQ(1, WavixLayout.ColumnKind[4]);
  EXPECT_STREQ("CH00", s.ChannelTitle[0]);
  EXPECT_EQ(0, s.ChannelTrigger[0]);
  // Model 24 has eight analog columns, so DGTL lands in slot 8.
  EXPECT_STREQ("DGTL", s.ChannelTitle[8]);
  EXPECT_STREQ("Door", s.DigitalTitle[2]);
  EXPECT_STREQ("DIG3", s.DigitalTitle[3]);
}

TEST_F(CoreTest, TheDefaults) {
  const WavixSettingsStruct& s = WavixSettings;
  const WavixLimitsStruct& m = WavixLimits;
  EXPECT_EQ((std::vector<int>{10000, 0, 24, 0x800000, 800, 640, 2, 0x400000, 8, 160, 4}),
            (std::vector<int>{m.MaxChBufPts, m.MinNbits, m.MaxNbits, m.MaxAmplitude, m.ScreenWidth,
                              m.ScreenHeight, m.DefaultDisplayColor, m.DefaultTriggerThreshold,
                              m.DefaultDisplayNtraces, m.DefaultChBufPts, m.DefaultOutputFileNbuffers}));
  EXPECT_STREQ(".", m.WorkDirectory);
  EXPECT_STREQ("", s.Title);
  EXPECT_STREQ("KvTarlok0", s.AtodDriverName);
  EXPECT_STREQ("notepad.exe", s.EditorName);
  EXPECT_EQ(20, s.AtodModelName);
  EXPECT_EQ(3, s.GpsModelName);
  EXPECT_STREQ("PCTIME", WavixLayout.GpsName);
  EXPECT_EQ(8, s.RateIndex);
  // 100 / 0.768 ≈ 130.20833, the same value WavixFormatRate gives for the default RateIndex 8.
  EXPECT_DOUBLE_EQ(100 / 0.768, s.SamplingRate);
  EXPECT_DOUBLE_EQ(100 / 0.768, s.TrueSamplingRate);
  const std::pair<int, int> values[] = {
      {s.ToggleLed, 1},           {s.OutputFileNaming, 6},        {s.OutputFileNbuffers, 4},
      {s.DisplayInfo, 1},         {s.DisplayDataText, 1},         {s.DisplaySerial, 0},
      {s.DisplayEquip, 0},        {s.DisplayColor, 2},            {s.DisplayNbits, 12},
      {s.DisplayAutoDC, 1},       {s.DisplayClipping, 0},         {s.DisplayFirstSample, 0},
      {s.DisplayFirstTrace, 0},   {s.DisplayNtraces, 8},          {s.TriggerType, 0},
      {s.TriggerThreshold, 0x400000}, {s.TriggerDigitalLevelLine, 0}, {s.TriggerDigitalEdgeLine, 0},
      {s.TriggerActiveLevel, 1},  {s.TriggerActiveEdge, 1},       {s.TriggerActionSave, 1},
      {s.TriggerFilesToSave, 2},  {s.TriggerActionSignal, 0},     {s.TriggerLineToSignal, 0},
      {s.TriggerLatch, 0},        {s.UserCfgNmeaTxPolarity, 0},   {s.UserCfgNmeaRxPolarity, 0},
      {s.UserCfgPpsLed, 0},       {s.UserCfgPpsPolarity, 0},      {s.UserCfgAdrdy, 0},
      {s.UserCfgTriggerPolarity, 0}, {s.UserCfgReserved, 0},      {s.AllowMultiple, 0},
      {s.KeypressToRun, 1},       {s.ExitOnError, 1},             {s.StatusBarOn, 1},
  };
  // The index is streamed with each check, so a failure names the entry that broke.
  for (std::size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(values[i].second, values[i].first) << "item " << i;
  EXPECT_STREQ(".", WavixPaths.OutputDirectory);
  EXPECT_EQ(64, WavixAcqState.ChBufPts);
  EXPECT_EQ(34, WavixAcqState.Npackets);
}

TEST_F(CoreTest, ChannelIndicesFitTheTracesShownToTheLayout) {
  // Asks for more traces than the default layout holds.
  WavixSettings.DisplayNtraces = 12;
  WavixSettings.DisplayFirstTrace = 3;
  WavixSetChannelIndices();
  // The expected 9 is the Ntraces that kModels gives for code 20, the default AtodModelName. The
  // first trace is expected back at 0.
  EXPECT_EQ(9, WavixSettings.DisplayNtraces);
  EXPECT_EQ(0, WavixSettings.DisplayFirstTrace);
  // The limit's default trace count is expected to be clamped the same way.
  WavixLimits.DefaultDisplayNtraces = 13;
  WavixSetChannelIndices();
  EXPECT_EQ(9, WavixLimits.DefaultDisplayNtraces);
}

TEST(WavixFileNameOfPath, KeepsTheNameAfterTheDriveAndTheLastSeparator) {
  // A drive prefix is stripped only when a letter comes before the colon, so "1:a" stays whole.
  // Both kinds of slash count as separators, and "dir/" gives an empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\data\\run1.ini", "run1.ini"}, {"cfg/a.ini", "a.ini"}, {"", ""},
      {"d:x.ini", "x.ini"},               {"a\\b/c.ini", "c.ini"}, {"dir/", ""},
      {"plain.ini", "plain.ini"},         {"1:a", "1:a"},
  };
  for (const auto& [path, name] : cases) {
    char out[256] = "junk";
    EXPECT_EQ(1, WavixFileNameOfPath(path, out)) << path;
    EXPECT_STREQ(name, out) << path;
  }
  char out[256] = "junk";
  // A null path or a null output gives 0 and leaves out as it was, "junk".
  EXPECT_EQ(0, WavixFileNameOfPath(nullptr, out));
  EXPECT_EQ(0, WavixFileNameOfPath("x", nullptr));
  EXPECT_STREQ("junk", out);
  // A 400-character name is cut to 255 characters so it fits the 256-byte buffer with its
  // terminator.
  const std::string longName(400, 'n');
  ASSERT_EQ(1, WavixFileNameOfPath(longName.c_str(), out));
  EXPECT_EQ(std::string(255, 'n'), out);
}

TEST(WavixFormatRate, GivesTheRateOfASelectableIndex) {
  char buf[32];
  // The text has five decimals and is padded with spaces. A size of 32 gives 11 characters, and a
  // size of 11 gives 10.
  ASSERT_EQ(1, WavixFormatRate(8, buf, sizeof buf));
  EXPECT_STREQ("130.20833  ", buf);
  ASSERT_EQ(1, WavixFormatRate(3, buf, sizeof buf));
  EXPECT_STREQ("19.53125   ", buf);
  ASSERT_EQ(1, WavixFormatRate(8, buf, 11));
  EXPECT_STREQ("130.20833 ", buf);
  ASSERT_EQ(1, WavixFormatRate(13, buf, 11));
  EXPECT_STREQ("9765.62500", buf);
  std::strcpy(buf, "same");
  // Indices 2 and 14 are refused, and so is a size below 11, even though "130.20833" alone would
  // fit in 10 bytes. None of these failures touch buf.
  EXPECT_EQ(0, WavixFormatRate(2, buf, 32));
  EXPECT_EQ(0, WavixFormatRate(14, buf, 32));
  EXPECT_EQ(0, WavixFormatRate(8, buf, 10));
  EXPECT_EQ(0, WavixFormatRate(8, nullptr, 32));
  EXPECT_STREQ("same", buf);
}

TEST(WavixGpsName, NamesTheFiveKnownCodes) {
  const char* const names[] = {"NO GPS", "TRIMBLE", "ONCORE", "PCTIME", "GARMIN"};
  // Codes 0 to 4 are named, and code 3 gives "PCTIME", the GpsName expected for the default
  // GpsModelName. Codes outside that range give nullptr.
  for (int code = 0; code < 5; ++code) EXPECT_STREQ(names[code], WavixGpsName(code));
  EXPECT_EQ(nullptr, WavixGpsName(5));
  EXPECT_EQ(nullptr, WavixGpsName(-1));
}

}  // namespace
