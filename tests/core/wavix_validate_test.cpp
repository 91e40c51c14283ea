// Tests of the validation of the settings after a settings file: each value
// out of range and its fallback, the order in which one check uses another's
// result, the columns of the model a file names, and the longest data files.
#include "core/wavix_startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "data/kv_utility.h"
#include "tests/core/core_fixture.h"

namespace {

using tarlok_test::CoreTest;

// The case lambdas capture nothing, so they convert to the plain function pointers of
// ValidateCase; these accessors let them reach the globals in short one-line bodies.
WavixSettingsStruct& S() { return WavixSettings; }
WavixAcqStateStruct& A() { return WavixAcqState; }

// set moves a few fields out of range before WavixValidateSettings runs, and check asserts what
// validation put back; name labels the instantiated test.
struct ValidateCase {
  const char* name;
  void (*set)();
  void (*check)();
};
// A failing case is named, not dumped as bytes.
void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }

// Each case changes only a few fields on top of the defaults, so a fallback seen in check comes
// from the value that case set and not from other settings.
const ValidateCase kCases[] = {
    {"EmptyDriverName", [] { S().AtodDriverName[0] = '\0'; }, [] { EXPECT_STREQ("KvTarlok0", S().AtodDriverName); }},
    {"UnknownModelIsTakenFromTheDriver", [] { S().AtodModelName = 99; },
     [] {
       // Model 99 is unknown and is replaced by 20, whose model string is "TARL04"; model 0 also
       // gets 20.
       EXPECT_EQ(20, S().AtodModelName);
       EXPECT_STREQ("TARL04", WavixLayout.ModelString);
     }},
    {"ModelZero", [] { S().AtodModelName = 0; }, [] { EXPECT_EQ(20, S().AtodModelName); }},
    {"ModelTarl01", [] { S().AtodModelName = 17; },
     [] {
       // Model 17 is kept and rebuilds the layout: the string "Tarlok" and 11 columns.
       EXPECT_EQ(17, S().AtodModelName);
       EXPECT_STREQ("Tarlok", WavixLayout.ModelString);
       EXPECT_EQ(11, WavixLayout.Channels);
     }},
    {"GpsBelowTheCodes", [] { S().GpsModelName = -1; }, [] { EXPECT_EQ(3, S().GpsModelName); }},
    {"GpsAboveTheCodes", [] { S().GpsModelName = 6; }, [] { EXPECT_EQ(3, S().GpsModelName); }},
    {"GpsTcxoPasses", [] { S().GpsModelName = 5; }, [] { EXPECT_EQ(5, S().GpsModelName); }},
    {"Flags",
     [] {
       // Out-of-range flags do not share one fallback. AllowMultiple and DisplayClipping go to 0
       // and the others go to 1, whether the bad value was above or below the range.
       S().AllowMultiple = 2;
       S().KeypressToRun = 2;
       S().ExitOnError = -1;
       S().StatusBarOn = 5;
       S().DisplayDataText = 2;
       S().ToggleLed = 3;
       S().DisplayClipping = 2;
       S().DisplayAutoDC = 2;
     },
     [] {
       EXPECT_EQ(0, S().AllowMultiple);
       EXPECT_EQ(1, S().KeypressToRun);
       EXPECT_EQ(1, S().ExitOnError);
       EXPECT_EQ(1, S().StatusBarOn);
       EXPECT_EQ(1, S().DisplayDataText);
       EXPECT_EQ(1, S().ToggleLed);
       EXPECT_EQ(0, S().DisplayClipping);
       EXPECT_EQ(1, S().DisplayAutoDC);
     }},
    {"NotChecked",
     [] {
       // These three are not range-checked and keep any value.
       S().DisplayInfo = 5;
       S().DisplaySerial = 6;
       S().DisplayEquip = 7;
     },
     [] {
       EXPECT_EQ(5, S().DisplayInfo);
       EXPECT_EQ(6, S().DisplaySerial);
       EXPECT_EQ(7, S().DisplayEquip);
     }},
    {"EmptyEditorName", [] { S().EditorName[0] = '\0'; }, [] { EXPECT_STREQ("notepad.exe", S().EditorName); }},
    {"RateIndexBelowTheSelectable",
     [] {
       // An index of 2 lies below the selectable ones and is replaced by 8, as is 14 above them.
       // The rate of 1.0 is replaced by 100/0.768 ≈ 130.208 in both SamplingRate and
       // TrueSamplingRate.
       S().RateIndex = 2;
       S().SamplingRate = 1.0;
     },
     [] {
       EXPECT_EQ(8, S().RateIndex);
       EXPECT_DOUBLE_EQ(100 / 0.768, S().SamplingRate);
       EXPECT_DOUBLE_EQ(100 / 0.768, S().TrueSamplingRate);
     }},
    {"RateIndexAboveTheSelectable", [] { S().RateIndex = 14; }, [] { EXPECT_EQ(8, S().RateIndex); }},
    {"RateIndexAndRateInRange",
     [] {
       // Index 3 and a rate of 1000 are both accepted and kept as set.
       S().RateIndex = 3;
       S().SamplingRate = 1000.0;
     },
     [] {
       EXPECT_EQ(3, S().RateIndex);
       EXPECT_EQ(1000.0, S().SamplingRate);
     }},
    {"ChBufPtsZero", [] { A().ChBufPts = 0; },
     [] {
       // A ChBufPts of 0 becomes 160, and Npackets is recomputed for it as 88; 10001 is also
       // replaced by 160.
       EXPECT_EQ(160, A().ChBufPts);
       EXPECT_EQ(88, A().Npackets);
     }},
    {"ChBufPtsAboveTheMost", [] { A().ChBufPts = 10001; }, [] { EXPECT_EQ(160, A().ChBufPts); }},
    {"NegativeNpackets",
     [] {
       // A valid ChBufPts of 100 is kept, and the negative Npackets is recomputed from it as 58;
       // the init test shows 64 points giving 34.
       A().ChBufPts = 100;
       A().Npackets = -1;
     },
     [] {
       EXPECT_EQ(100, A().ChBufPts);
       EXPECT_EQ(58, A().Npackets);
     }},
    {"UnknownNamingRestartsTheFileNumbers",
     [] {
       // Naming 2 is unknown and becomes 6, and the file number restarts at 0; a known naming such
       // as 1 leaves the number at 9.
       S().OutputFileNaming = 2;
       A().OutputFileNumber = 9;
     },
     [] {
       EXPECT_EQ(6, S().OutputFileNaming);
       EXPECT_EQ(0, A().OutputFileNumber);
     }},
    {"SingleNamingKeepsTheFileNumber",
     [] {
       S().OutputFileNaming = 1;
       A().OutputFileNumber = 9;
     },
     [] { EXPECT_EQ(9, A().OutputFileNumber); }},
    {"NoBuffersPerFile", [] { S().OutputFileNbuffers = 0; }, [] { EXPECT_EQ(1, S().OutputFileNbuffers); }},
    {"NegativeBuffersPerFile", [] { S().OutputFileNbuffers = -5; }, [] { EXPECT_EQ(1, S().OutputFileNbuffers); }},
    // A file of 440057 buffers at the default rate stays within 2147483647
    // bytes (4880 at the most per buffer); one more and it could not.
    {"MostBuffersPerFileAtTheDefaultRate", [] { S().OutputFileNbuffers = 440057; },
     [] { EXPECT_EQ(440057, S().OutputFileNbuffers); }},
    {"TooManyBuffersPerFileAtTheDefaultRate", [] { S().OutputFileNbuffers = 440058; },
     [] { EXPECT_EQ(4, S().OutputFileNbuffers); }},
    {"MostBuffersPerFileAtTheTopRate",
     [] {
       // At the top rate, 7500/0.768 = 9765.625, each buffer holds more points, so the most
       // buffers per file within 2147483647 bytes falls to 7817. 7818 is replaced by 4, as is the
       // largest int, while zero or negative counts become 1 instead.
       S().SamplingRate = 9765.625;
       S().OutputFileNbuffers = 7817;
     },
     [] { EXPECT_EQ(7817, S().OutputFileNbuffers); }},
    {"TooManyBuffersPerFileAtTheTopRate",
     [] {
       S().SamplingRate = 9765.625;
       S().OutputFileNbuffers = 7818;
     },
     [] { EXPECT_EQ(4, S().OutputFileNbuffers); }},
    {"LargestIntBuffersPerFile", [] { S().OutputFileNbuffers = 2147483647; }, [] { EXPECT_EQ(4, S().OutputFileNbuffers); }},
    {"DisplayNbits",
     [] { S().DisplayNbits = 24; },
     [] { EXPECT_EQ(12, S().DisplayNbits); }},
    {"DisplayNbitsOfAllBits", [] { S().DisplayNbits = 0; }, [] { EXPECT_EQ(0, S().DisplayNbits); }},
    {"DisplayNbitsNegativeShift", [] { S().DisplayNbits = -1; }, [] { EXPECT_EQ(12, S().DisplayNbits); }},
    {"NoTracesShown", [] { S().DisplayNtraces = 0; }, [] { EXPECT_EQ(8, S().DisplayNtraces); }},
    {"MoreTracesThanTheModelHas",
     [] {
       // 12 traces exceed the 9 this model has and are cut to 9, and with 9 traces shown the first
       // trace of 3 becomes 0.
       S().DisplayNtraces = 12;
       S().DisplayFirstTrace = 3;
     },
     [] {
       EXPECT_EQ(9, S().DisplayNtraces);
       EXPECT_EQ(0, S().DisplayFirstTrace);
     }},
    {"FirstTraceNegative", [] { S().DisplayFirstTrace = -1; }, [] { EXPECT_EQ(1, S().DisplayFirstTrace); }},
    {"FirstTracePastTheLast", [] { S().DisplayFirstTrace = 2; }, [] { EXPECT_EQ(1, S().DisplayFirstTrace); }},
    {"FirstTraceAfterTheTracesShown",
     [] {
       // The trace count is fixed before the first trace is checked. A count of 0 becomes 8 first,
       // and against that the first trace of 5 is brought to 1, as -1 and 2 are.
       S().DisplayNtraces = 0;
       S().DisplayFirstTrace = 5;
     },
     [] { EXPECT_EQ(1, S().DisplayFirstTrace); }},
    {"FirstSampleOnTheScreen", [] { S().DisplayFirstSample = 799; }, [] { EXPECT_EQ(799, S().DisplayFirstSample); }},
    {"FirstSamplePastTheScreen", [] { S().DisplayFirstSample = 800; }, [] { EXPECT_EQ(0, S().DisplayFirstSample); }},
    {"FirstSampleNegative", [] { S().DisplayFirstSample = -1; }, [] { EXPECT_EQ(0, S().DisplayFirstSample); }},
    {"DisplayColor", [] { S().DisplayColor = 4; }, [] { EXPECT_EQ(2, S().DisplayColor); }},
    {"Trigger",
     [] {
       // Every trigger setting here lies out of range. Type and both lines fall to 0, level, edge
       // and saving go to 1, files to save goes to 2, and signalling, its line and the latch go to
       // 0.
       S().TriggerType = 4;
       S().TriggerDigitalLevelLine = 4;
       S().TriggerDigitalEdgeLine = -1;
       S().TriggerActiveLevel = 2;
       S().TriggerActiveEdge = -1;
       S().TriggerActionSave = 2;
       S().TriggerFilesToSave = 0;
       S().TriggerActionSignal = 2;
       S().TriggerLineToSignal = 4;
       S().TriggerLatch = 2;
     },
     [] {
       EXPECT_EQ(0, S().TriggerType);
       EXPECT_EQ(0, S().TriggerDigitalLevelLine);
       EXPECT_EQ(0, S().TriggerDigitalEdgeLine);
       EXPECT_EQ(1, S().TriggerActiveLevel);
       EXPECT_EQ(1, S().TriggerActiveEdge);
       EXPECT_EQ(1, S().TriggerActionSave);
       EXPECT_EQ(2, S().TriggerFilesToSave);
       EXPECT_EQ(0, S().TriggerActionSignal);
       EXPECT_EQ(0, S().TriggerLineToSignal);
       EXPECT_EQ(0, S().TriggerLatch);
     }},
    {"ThresholdAtTheMaximum", [] { S().TriggerThreshold = 0x800000; }, [] { EXPECT_EQ(0x800000, S().TriggerThreshold); }},
    {"ThresholdAboveTheMaximum", [] { S().TriggerThreshold = 0x800001; },
     [] { EXPECT_EQ(0x400000, S().TriggerThreshold); }},
    {"ThresholdZero", [] { S().TriggerThreshold = 0; }, [] { EXPECT_EQ(0, S().TriggerThreshold); }},
    {"ThresholdNegative", [] { S().TriggerThreshold = -1; }, [] { EXPECT_EQ(0x400000, S().TriggerThreshold); }},
    {"ColumnFlagsOfTheModelOnly",
     [] {
       // Column 6 lies among the default model's 7 columns, so its 2 is brought to 0; column 8
       // lies past them and keeps its 2 unchecked.
       S().ChannelTrigger[6] = 2;
       S().ChannelTriggerFromFile[6] = 1;
       S().ChannelTrigger[8] = 2;
     },
     [] {
       EXPECT_EQ(0, S().ChannelTrigger[6]);
       EXPECT_EQ(2, S().ChannelTrigger[8]);
     }},
    {"UserCfg",
     [] {
       // Every out-of-range user configuration value, above or below, falls to 0.
       S().UserCfgNmeaTxPolarity = 2;
       S().UserCfgNmeaRxPolarity = -1;
       S().UserCfgPpsLed = 2;
       S().UserCfgPpsPolarity = 2;
       S().UserCfgAdrdy = 2;
       S().UserCfgTriggerPolarity = 2;
       S().UserCfgReserved = 3;
     },
     [] {
       EXPECT_EQ(0, S().UserCfgNmeaTxPolarity);
       EXPECT_EQ(0, S().UserCfgNmeaRxPolarity);
       EXPECT_EQ(0, S().UserCfgPpsLed);
       EXPECT_EQ(0, S().UserCfgPpsPolarity);
       EXPECT_EQ(0, S().UserCfgAdrdy);
       EXPECT_EQ(0, S().UserCfgTriggerPolarity);
       EXPECT_EQ(0, S().UserCfgReserved);
     }},
    {"TitlesCutToElevenCharacters",
     [] {
       // memcpy copies kWavixTitleSize bytes, so the field may hold no terminator. Validation
       // leaves each flagged title at most 11 characters, cutting the 12-character ones and
       // keeping the 11-character one.
       std::memcpy(S().ChannelTitle[3], "ABCDEFGHIJKL", kWavixTitleSize);
       S().ChannelTitleFromFile[3] = 1;
       std::memcpy(S().DigitalTitle[1], "0123456789AB", kWavixTitleSize);
       S().DigitalTitleFromFile[1] = 1;
       std::memcpy(S().ChannelTitle[2], "ABCDEFGHIJK", kWavixTitleSize);
       S().ChannelTitleFromFile[2] = 1;
     },
     [] {
       EXPECT_STREQ("ABCDEFGHIJK", S().ChannelTitle[3]);
       EXPECT_STREQ("0123456789A", S().DigitalTitle[1]);
       EXPECT_STREQ("ABCDEFGHIJK", S().ChannelTitle[2]);
     }},
    // The named model's columns: kinds rebuilt, default titles and flags
    // where the file set none.
    {"ColumnsOfAnEightChannelModel",
     [] {
       // Model 24 has 8 analog columns followed by DGTL, PPS and CNTR, 11 in all. Analog columns
       // get kind 1 and the other three get 2, 3 and 4, and unset titles become CHnn. Trigger
       // flags default to 1 on analog columns only, the file's 0 on column 4 and its titles are
       // kept, and unset digital titles become DIGn, giving 13 traces.
       S().AtodModelName = 24;
       KvStrCopy(S().ChannelTitle[5], "East", kWavixTitleSize);
       S().ChannelTitleFromFile[5] = 1;
       S().ChannelTrigger[4] = 0;
       S().ChannelTriggerFromFile[4] = 1;
       KvStrCopy(S().DigitalTitle[2], "Gate", kWavixTitleSize);
       S().DigitalTitleFromFile[2] = 1;
     },
     [] {
       const char* titles[] = {"CH00", "CH01", "CH02", "CH03", "CH04", "East", "CH06", "CH07", "DGTL", "PPS", "CNTR"};
       const int flags[] = {1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0};
       const int kinds[] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4};
       for (int c = 0; c < 11; ++c) {
         EXPECT_STREQ(titles[c], S().ChannelTitle[c]) << c;
         EXPECT_EQ(flags[c], S().ChannelTrigger[c]) << c;
         EXPECT_EQ(kinds[c], WavixLayout.ColumnKind[c]) << c;
       }
       EXPECT_STREQ("Gate", S().DigitalTitle[2]);
       EXPECT_STREQ("DIG3", S().DigitalTitle[3]);
       EXPECT_EQ(13, WavixLayout.Ntraces);
     }},
};

class ValidateTest : public CoreTest, public ::testing::WithParamInterface<ValidateCase> {};

// Validation returns 1 for every case here, even when it replaces values.
TEST_P(ValidateTest, ReplacesWhatIsOutOfRange) {
  GetParam().set();
  EXPECT_EQ(1, WavixValidateSettings());
  GetParam().check();
}

INSTANTIATE_TEST_SUITE_P(Validation, ValidateTest, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Byte copies of the three structs taken before validation must match after it, so validating the
// defaults writes no different value into any field.
TEST_F(CoreTest, ValidatingTheDefaultsChangesNothing) {
  WavixSettingsStruct settings;
  WavixLayoutStruct layout;
  WavixAcqStateStruct state;
  std::memcpy(&settings, &WavixSettings, sizeof settings);
  std::memcpy(&layout, &WavixLayout, sizeof layout);
  std::memcpy(&state, &WavixAcqState, sizeof state);
  WavixValidateSettings();
  EXPECT_EQ(0, std::memcmp(&settings, &WavixSettings, sizeof settings));
  EXPECT_EQ(0, std::memcmp(&layout, &WavixLayout, sizeof layout));
  EXPECT_EQ(0, std::memcmp(&state, &WavixAcqState, sizeof state));
}

// A code without a name passes validation and ends the program when applied.
TEST_F(CoreTest, ValidatedTcxoEndsTheProgramWhenApplied) {
  // Code 5 lies inside the range that validation accepts, so it passes with no message; only
  // applying, which finds no name for it, posts the action-1 message.
  WavixSettings.GpsModelName = 5;
  WavixValidateSettings();
  EXPECT_TRUE(Messages().empty());
  WavixApplySettings();
  EXPECT_STREQ("GPS UNKNOWN", WavixLayout.GpsName);
  ASSERT_EQ(1u, Messages().size());
  EXPECT_EQ(1, Messages()[0].action);
}

}  // namespace
