// Tests of the settings-file parser: one table of small files with the
// settings each gives or its exact error line, covering every keyword, the
// syntax rules and every message; then the order rules of the title items,
// reading again, and what a failed read leaves.
#include "core/wavix_ini_parser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ostream>
#include <string>

#include "core/wavix_ini_reader.h"
#include "tests/core/ini_fixture.h"

namespace {

namespace ff = pl::filefault;
using tarlok_test::ClearIniErrors;
using tarlok_test::IniTest;
using tarlok_test::WriteText;

// Shorthand for the global settings, read-only. The check functions are captureless lambdas stored
// as plain function pointers, so they cannot capture anything and must reach the settings through
// a global accessor like this one.
const WavixSettingsStruct& S() { return WavixSettings; }

// One row of the parser table. A row whose error is empty must read whole (result 1), and its
// check then runs on the validated and applied settings. Any other row must fail (result 0) with
// exactly that error line. check defaults to a lambda that does nothing, so rows for failing files
// need not give one.
struct ParseCase {
  // Becomes the test's name through the instantiation below. It must be unique in the table and
  // hold only letters, digits and underscores, or googletest rejects the suite.
  const char* name;
  // The whole content written to t.ini. It is a raw pointer, so the text must outlive the table.
  // The one row built from kMarkAtTheSecondBlock.c_str() relies on that string being defined
  // earlier in this file, so it is constructed before kCases.
  const char* text;
  // The error line of a failed read; "" for a file that reads whole.
  const char* error;
  // Checks the settings after a whole read (validated and applied).
  void (*check)() = [] {};
// A failing case is named, not dumped as bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

#define LINE(n, message) "ERROR[t.ini] : line " #n " : " message

// A byte-order mark at byte 4096, where the reader's second block of the file
// begins, on the file's line 3: only the file's first bytes may be one.
const std::string kMarkAtTheSecondBlock =
    "ToggleLed = Off\n; " + std::string(4096 - 19, '-') + "\n\xEF\xBB\xBF" "DisplayInfo = Off";

// Grouped by topic. Each failing row checks the exact wording of one message, and each whole row
// checks the values its items produce after validation.
const ParseCase kCases[] = {
    // --- syntax ---
    {"OnlyComments", "; nothing here\n\n  ; at all", "",
     [] {
       // With no items at all, the defaults are still validated and applied. DisplayInfo stays at
       // its default of 1.
       EXPECT_EQ(1, S().DisplayInfo);
       // The layout is filled from the default model even though no item named one.
       EXPECT_STREQ("TARL04", WavixLayout.ModelString);
     }},
    {"ItemsSpreadOverLinesAndSharingThem", "Title\n=\n\"a\" ToggleLed = Off DisplayInfo\n= off", "",
     [] {
       // Items are found by tokens, not lines. A keyword, its = and its value may sit on separate
       // lines, and two items may share a line.
       EXPECT_STREQ("a", S().Title);
       EXPECT_EQ(0, S().ToggleLed);
       EXPECT_EQ(0, S().DisplayInfo);
     }},
    {"TheLastItemWins", "ToggleLed = Off\nToggleLed = On", "", [] { EXPECT_EQ(1, S().ToggleLed); }},
    {"KeywordsInAnyCase", "togglELED = OFF\natodmodelname = tarl08", "",
     [] {
       // Keywords and value names both match in any letter case.
       EXPECT_EQ(0, S().ToggleLed);
       // "tarl08" gives model code 24, the value the buffer tests use through UseModel(24).
       EXPECT_EQ(24, S().AtodModelName);
     }},
    {"KeywordWithoutEquals", "\nTitle \"x\"", LINE(2, "expected = sign after Title keyword")},
    {"UnknownWord", "Titles = \"x\"", LINE(1, "unknown .ini syntax")},
    {"StrayNumber", "ToggleLed = On 5", LINE(1, "unknown .ini syntax")},
    {"StrayString", "\n\n\"abc\"", LINE(3, "unknown .ini syntax")},
    {"StrayEquals", "= On", LINE(1, "unknown .ini syntax")},
    {"TokenErrorInAValue", "Title = \"open\nToggleLed = On", LINE(1, "missing quote on string")},
    {"FileSavedOnAnotherSystem", "\xEF\xBB\xBF; saved elsewhere\rToggleLed = Off\r\nDisplayInfo = Off\r", "",
     [] {
       // The file starts with a byte-order mark and uses a lone CR, CRLF and a final CR. The lone
       // CR must end the comment, or ToggleLed would be swallowed into it and stay at its default
       // of 1.
       EXPECT_EQ(0, S().ToggleLed);
       EXPECT_EQ(0, S().DisplayInfo);
     }},
    {"ByteOrderMarkAtTheSecondReadBlock", kMarkAtTheSecondBlock.c_str(), LINE(3, "unknown .ini syntax")},
    {"ErrorOnTheLineOfItsToken", "ToggleLed = On\n; comment\nToggleLed\n=\nmaybe", LINE(5, "ToggleLed must = {ON,OFF}")},

    // --- texts ---
    {"Title", "Title = \"Run ; 1 \"", "", [] { EXPECT_STREQ("Run ; 1 ", S().Title); }},
    {"TitleNotAString", "Title = Run", LINE(1, "illegal Title string")},
    {"EditorNameAsAName", "EditorName = vim", "", [] { EXPECT_STREQ("vim", S().EditorName); }},
    {"EditorNameAsAString", "EditorName = \"C:\\bin\\ed.exe\"", "", [] { EXPECT_STREQ("C:\\bin\\ed.exe", S().EditorName); }},
    {"EditorNameWithAPointUnquoted", "EditorName = ed.exe", LINE(1, "unknown .ini syntax")},
    {"EditorNameNumber", "EditorName = 5", LINE(1, "bad ini editor program name string")},
    {"AtodDriverName", "AtodDriverName = KvTarlok3", "", [] { EXPECT_STREQ("KvTarlok3", S().AtodDriverName); }},
    {"AtodDriverNameNumber", "AtodDriverName = 0", LINE(1, "bad AtoD Driver Name string")},

    // --- named values ---
    {"AtodModelName", "AtodModelName = \"TARL08\"", "",
     [] {
       // TARL08 maps to code 24, whether quoted or not.
       EXPECT_EQ(24, S().AtodModelName);
       // The applied layout gives this model 11 analog channels. That matches ChannelTitle 11
       // being out of range below.
       EXPECT_EQ(11, WavixLayout.Channels);
     }},
    {"AtodModelNameDefault", "AtodModelName = DEFAULT", "", [] { EXPECT_EQ(20, S().AtodModelName); }},
    {"AtodModelNameNumber", "AtodModelName = 24", LINE(1, "bad AtodModelName string")},
    {"AtodModelNameUnknown", "AtodModelName = PELK08",
     LINE(1, "AtodModelName must = {TARL01,TARL04,TARL08,DEFAULT}")},
    {"GpsModelName", "GpsModelName = garmin", "",
     [] {
       // "garmin" gives GPS code 4. For this code the buffer test adds 4 packets for the GPS text.
       EXPECT_EQ(4, S().GpsModelName);
       // The layout keeps an upper-case display name, not the spelling from the file.
       EXPECT_STREQ("GARMIN", WavixLayout.GpsName);
     }},
    {"GpsModelNameNone", "GpsModelName = \"NONE\"", "", [] { EXPECT_STREQ("NO GPS", WavixLayout.GpsName); }},
    {"GpsModelNameTcxo", "GpsModelName = TCXO", LINE(1, "GpsModelName must = {PCTIME,GARMIN,TRIMBLE,ONCORE,NONE}")},
    {"OutputFileNaming", "OutputFileNaming = single", "", [] { EXPECT_EQ(1, S().OutputFileNaming); }},
    {"OutputFileNamingNone", "OutputFileNaming = None", "", [] { EXPECT_EQ(0, S().OutputFileNaming); }},
    {"OutputFileNamingUnknown", "OutputFileNaming = Sequential", LINE(1, "OutputFileNaming must = {None,Single,YmdHms}")},
    {"DisplayColor", "DisplayColor = brown", "", [] { EXPECT_EQ(3, S().DisplayColor); }},
    {"DisplayColorNumber", "DisplayColor = 2", LINE(1, "bad DisplayColor string")},
    {"DisplayColorUnknown", "DisplayColor = \"Red\"", LINE(1, "DisplayColor must = {Monochrome,Green,Blue,Brown}")},
    {"TriggerType", "TriggerType = threshold", "", [] { EXPECT_EQ(1, S().TriggerType); }},
    {"TriggerTypeDigitalSignal", "TriggerType = DigitalSignal", "", [] { EXPECT_EQ(2, S().TriggerType); }},
    {"TriggerTypeEdge", "TriggerType = \"DigitalEdge\"", "", [] { EXPECT_EQ(3, S().TriggerType); }},
    {"TriggerTypeUnknown", "TriggerType = Edge", LINE(1, "TriggerType must = {None,Threshold,DigitalLevel,DigitalEdge}")},
    {"ActiveLevelAndEdge", "TriggerActiveLevel = low TriggerActiveEdge = FALLING", "",
     [] {
       // "low" and "FALLING" both map to 0. Their opposites, High and Rising, map to 1 in the name
       // parser test at the end.
       EXPECT_EQ(0, S().TriggerActiveLevel);
       EXPECT_EQ(0, S().TriggerActiveEdge);
     }},
    {"ActiveLevelUnknown", "TriggerActiveLevel = 1", LINE(1, "TriggerActiveLevel must = {High,Low}")},
    {"ActiveEdgeUnknown", "TriggerActiveEdge = Up", LINE(1, "TriggerActiveEdge must = {Rising,Falling}")},
    {"UserCfgNames",
     "UserCfgNmeaTxPolarity = IdleLow UserCfgNmeaRxPolarity = idlelow UserCfgPpsLed = Programmed\n"
     "UserCfgPpsPolarity = IdleHigh UserCfgTriggerPolarity = \"IDLEHIGH\"",
     "",
     [] {
       // IdleLow gives 1, matched in any case and also when quoted.
       EXPECT_EQ(1, S().UserCfgNmeaTxPolarity);
       EXPECT_EQ(1, S().UserCfgNmeaRxPolarity);
       // For the LED item, Programmed gives 1 and Toggle gives 0.
       EXPECT_EQ(1, S().UserCfgPpsLed);
       EXPECT_EQ(1, S().UserCfgPpsPolarity);
       EXPECT_EQ(1, S().UserCfgTriggerPolarity);
     }},
    {"UserCfgNamesTheOtherWay",
     "UserCfgNmeaTxPolarity = IdleHigh UserCfgPpsLed = Toggle UserCfgPpsPolarity = IdleLow UserCfgTriggerPolarity = IdleLow",
     "",
     [] {
       // The opposite names, IdleHigh and Toggle, give 0.
       EXPECT_EQ(0, S().UserCfgNmeaTxPolarity);
       EXPECT_EQ(0, S().UserCfgPpsLed);
       EXPECT_EQ(0, S().UserCfgPpsPolarity);
       EXPECT_EQ(0, S().UserCfgTriggerPolarity);
     }},
    {"NmeaTxUnknown", "UserCfgNmeaTxPolarity = High", LINE(1, "UserCfgNmeaTxPolarity must = {IdleHigh,IdleLow}")},
    {"NmeaRxUnknown", "UserCfgNmeaRxPolarity = On", LINE(1, "UserCfgNmeaRxPolarity must = {IdleHigh,IdleLow}")},
    {"PpsLedUnknown", "UserCfgPpsLed = Blink", LINE(1, "UserCfgPpsLed must = {Toggle,Programmed}")},
    {"PpsPolarityUnknown", "UserCfgPpsPolarity = 0", LINE(1, "UserCfgPpsPolarity must = {IdleHigh,IdleLow}")},
    {"TriggerPolarityUnknown", "UserCfgTriggerPolarity = x",
     LINE(1, "UserCfgTriggerPolarity must = {IdleHigh,IdleLow}")},

    // --- On/Off items ---
    {"EveryOnOffItem",
     "AllowMultiple = on KeypressToRun = OFF ExitOnError = Off ToggleLed = \"off\" DisplayDataText = off\n"
     "DisplayInfo = OFF DisplaySerial = On DisplayEquip = oN DisplayClipping = on DisplayAutoDC = off\n"
     "TriggerActionSave = off TriggerActionSignal = on TriggerLatch = on UserCfgAdrdy = on",
     "",
     [] {
       // Every On/Off item accepts any letter case and a quoted "off". Each one is checked so that
       // no keyword is missed in the parser's dispatch.
       EXPECT_EQ(1, S().AllowMultiple);
       EXPECT_EQ(0, S().KeypressToRun);
       EXPECT_EQ(0, S().ExitOnError);
       EXPECT_EQ(0, S().ToggleLed);
       EXPECT_EQ(0, S().DisplayDataText);
       EXPECT_EQ(0, S().DisplayInfo);
       EXPECT_EQ(1, S().DisplaySerial);
       EXPECT_EQ(1, S().DisplayEquip);
       EXPECT_EQ(1, S().DisplayClipping);
       EXPECT_EQ(0, S().DisplayAutoDC);
       EXPECT_EQ(0, S().TriggerActionSave);
       EXPECT_EQ(1, S().TriggerActionSignal);
       EXPECT_EQ(1, S().TriggerLatch);
       EXPECT_EQ(1, S().UserCfgAdrdy);
     }},
    {"AllowMultipleBad", "AllowMultiple = yes", LINE(1, "AllowMultiple must = {ON,OFF}")},
    {"KeypressToRunBad", "KeypressToRun = 1", LINE(1, "KeypressToRun must = {ON,OFF}")},
    {"ExitOnErrorBad", "ExitOnError = true", LINE(1, "ExitOnError must = {ON,OFF}")},
    {"ToggleLedBad", "ToggleLed = \"o n\"", LINE(1, "ToggleLed must = {ON,OFF}")},
    {"DisplayDataTextBad", "DisplayDataText = x", LINE(1, "DisplayDataText must = {ON,OFF}")},
    {"DisplayInfoBad", "DisplayInfo = x", LINE(1, "DisplayInfo must = {ON,OFF}")},
    {"DisplaySerialBad", "DisplaySerial = x", LINE(1, "DisplaySerial must = {On,Off}")},
    {"DisplayEquipBad", "DisplayEquip = x", LINE(1, "DisplayEquip must = {On,Off}")},
    {"DisplayClippingBad", "DisplayClipping = x", LINE(1, "DisplayClipping must = {ON,OFF}")},
    {"DisplayAutoDCBad", "DisplayAutoDC = x", LINE(1, "DisplayAutoDC must = {ON,OFF}")},
    {"TriggerActionSaveBad", "TriggerActionSave = x", LINE(1, "TriggerActionSave must = {On,Off}")},
    {"TriggerActionSignalBad", "TriggerActionSignal = x", LINE(1, "TriggerActionSignal must = {On,Off}")},
    {"TriggerLatchBad", "TriggerLatch = x", LINE(1, "TriggerLatch must = {On,Off}")},
    {"UserCfgAdrdyBad", "UserCfgAdrdy = x", LINE(1, "UserCfgAdrdy must = {On,Off}")},
    {"OnOffAtTheEnd", "DisplayInfo =", LINE(1, "DisplayInfo must = {ON,OFF}")},

    // --- numbers ---
    {"SamplingRateLowest", "SamplingRate = 19.53125", "", [] { EXPECT_DOUBLE_EQ(15 / 0.768, S().TrueSamplingRate); }},
    {"SamplingRateHighest", "SamplingRate = 9765.625", "", [] { EXPECT_DOUBLE_EQ(7500 / 0.768, S().TrueSamplingRate); }},
    {"SamplingRateNearest", "SamplingRate = 100", "",
     [] {
       // The requested rate is kept as written.
       EXPECT_EQ(100.0, S().SamplingRate);
       // The true rate is the nearest selectable one. 100 Hz lies between 78.125 Hz (60 / 0.768)
       // and the default 130.208333 Hz. It is 21.875 Hz from the lower rate and 30.2 Hz from the
       // upper, so the lower rate is chosen.
       EXPECT_DOUBLE_EQ(60 / 0.768, S().TrueSamplingRate);
     }},
    {"SamplingRateExponent", "SamplingRate = 1.0E3", "", [] { EXPECT_EQ(1000.0, S().SamplingRate); }},
    {"SamplingRateTooLow", "SamplingRate = 19.5", LINE(1, "SamplingRate must be 19.531250 to 9765.625000 Hz")},
    {"SamplingRateTooHigh", "SamplingRate = 9765.7", LINE(1, "SamplingRate must be 19.531250 to 9765.625000 Hz")},
    {"SamplingRateInfinite", "SamplingRate = 1.0e999", LINE(1, "SamplingRate must be 19.531250 to 9765.625000 Hz")},
    {"SamplingRateName", "SamplingRate = fast", LINE(1, "SamplingRate must = float")},
    {"OutputFileNbuffers", "OutputFileNbuffers = 10", "", [] { EXPECT_EQ(10, S().OutputFileNbuffers); }},
    {"OutputFileNbuffersMinusOneWrapsAndIsValidated", "OutputFileNbuffers = -1", "",
     [] { EXPECT_EQ(1, S().OutputFileNbuffers); }},
    {"OutputFileNbuffersFraction", "OutputFileNbuffers = 2.5", LINE(1, "illegal OutputFileNbuffers integer value")},
    {"OutputFileNbuffersPast32Bits", "OutputFileNbuffers = 4294967296",
     LINE(1, "illegal OutputFileNbuffers integer value")},
    {"DisplayNbits", "DisplayNbits = 16", "", [] { EXPECT_EQ(8, S().DisplayNbits); }},
    {"DisplayNbitsZeroBecomesTwelve", "DisplayNbits = 0", "", [] { EXPECT_EQ(12, S().DisplayNbits); }},
    {"DisplayNbitsTooMany", "DisplayNbits = 25", LINE(1, "DisplayNbits must be 0 to 24")},
    {"DisplayNbitsName", "DisplayNbits = all", LINE(1, "illegal DisplayNbits integer value")},
    {"DisplayFirstSample", "DisplayFirstSample = 799", "", [] { EXPECT_EQ(799, S().DisplayFirstSample); }},
    {"DisplayFirstSamplePastTheScreen", "DisplayFirstSample = 10000", "", [] { EXPECT_EQ(0, S().DisplayFirstSample); }},
    {"DisplayFirstSampleTooLarge", "DisplayFirstSample = 10001", LINE(1, "DisplayFirstSample must be 0 to 10000 samples")},
    {"DisplayFirstSampleNegative", "DisplayFirstSample = -1", LINE(1, "DisplayFirstSample must be 0 to 10000 samples")},
    {"DisplayFirstSampleName", "DisplayFirstSample = x", LINE(1, "illegal DisplayFirstSample integer value")},
    {"DisplayTraces", "DisplayNtraces = 4 DisplayFirstTrace = 5", "",
     [] {
       // Both trace items fit the default model's 9-trace bound that the error rows below name.
       EXPECT_EQ(4, S().DisplayNtraces);
       EXPECT_EQ(5, S().DisplayFirstTrace);
     }},
    {"DisplayFirstTraceTooLarge", "DisplayFirstTrace = 10",
     LINE(1, "DisplayFirstTrace must be 0 to 9 - Ndisplay channels")},
    {"DisplayFirstTraceName", "DisplayFirstTrace = x", LINE(1, "illegal DisplayFirstTrace integer value")},
    {"DisplayNtracesBoundOfTheDefaultModel", "AtodModelName = TARL08\nDisplayNtraces = 13",
     LINE(2, "DisplayNtraces must be 0 to 9 channels")},
    {"DisplayNtracesName", "DisplayNtraces = \"9\"", LINE(1, "illegal DisplayNtraces integer value")},
    {"TriggerThresholdHighest", "TriggerThreshold = 8388608", "", [] { EXPECT_EQ(8388608, S().TriggerThreshold); }},
    {"TriggerThresholdZero", "TriggerThreshold = 0",
     LINE(1, "TriggerThreshold must be > 0 and less than max amplitude 8388608 (0x800000)")},
    {"TriggerThresholdMinusOne", "TriggerThreshold = -1",
     LINE(1, "TriggerThreshold must be > 0 and less than max amplitude 8388608 (0x800000)")},
    {"TriggerThresholdTooHigh", "TriggerThreshold = 8388609",
     LINE(1, "TriggerThreshold must be > 0 and less than max amplitude 8388608 (0x800000)")},
    {"TriggerThresholdHex", "TriggerThreshold = 0x10", LINE(1, "illegal TriggerThreshold integer value")},
    {"Lines", "TriggerDigitalLevelLine = 3 TriggerDigitalEdgeLine = 2 TriggerLineToSignal = 1 TriggerFilesToSave = 5", "",
     [] {
       // Each digital line number is in 0..3, and the file count is above 0.
       EXPECT_EQ(3, S().TriggerDigitalLevelLine);
       EXPECT_EQ(2, S().TriggerDigitalEdgeLine);
       EXPECT_EQ(1, S().TriggerLineToSignal);
       EXPECT_EQ(5, S().TriggerFilesToSave);
     }},
    {"LevelLineTooHigh", "TriggerDigitalLevelLine = 4", LINE(1, "TriggerDigitalLevelLine must be from 0 to 3")},
    {"LevelLineName", "TriggerDigitalLevelLine = x", LINE(1, "illegal TriggerDigitalLevelLine integer value")},
    {"EdgeLineNegative", "TriggerDigitalEdgeLine = -1", LINE(1, "TriggerDigitalEdgeLine must be from 0 to 3")},
    {"EdgeLineName", "TriggerDigitalEdgeLine = x", LINE(1, "illegal TriggerDigitalEdgeLine integer value")},
    {"LineToSignalTooHigh", "TriggerLineToSignal = 4", LINE(1, "TriggerLineToSignal must be 0 to 3")},
    {"LineToSignalName", "TriggerLineToSignal = x", LINE(1, "illegal TriggerLineToSignal integer value")},
    {"FilesToSaveZero", "TriggerFilesToSave = 0", LINE(1, "TriggerFilesToSave must be > 0")},
    {"FilesToSaveName", "TriggerFilesToSave = x", LINE(1, "illegal TriggerFilesToSave integer value")},
    {"IntegerPast32Bits", "TriggerFilesToSave = 2147483648", LINE(1, "illegal TriggerFilesToSave integer value")},
    {"LoneSignsKeepTheSettings",
     "DisplayNbits = - DisplayFirstSample = + DisplayNtraces = - OutputFileNbuffers = -\n"
     "TriggerDigitalLevelLine = - SamplingRate = +",
     "",
     [] {
       // A lone + or - after = is accepted as a value but changes nothing. Each of these items
       // keeps its default, which is what these checks read back.
       EXPECT_EQ(12, S().DisplayNbits);
       EXPECT_EQ(0, S().DisplayFirstSample);
       EXPECT_EQ(8, S().DisplayNtraces);
       // The default buffer count of 4 is the count behind the "4 analog records" in the buffer
       // test's file-size sum.
       EXPECT_EQ(4, S().OutputFileNbuffers);
       EXPECT_EQ(0, S().TriggerDigitalLevelLine);
       // The default rate, 130.208333 Hz, is 64 samples per 0.49152 s, the index 8 row of the
       // buffer test's rate table.
       EXPECT_NEAR(130.208333, S().SamplingRate, 1e-6);
     }},

    // --- titles and triggers ---
    {"TitlesAsTheWriterPutsThem",
     "ChannelTitle  0 = \"North\"   Trigger  0 = Off\nChannelTitle  3 = \"Up\"   Trigger  3 = On\n"
     "DigitalTitle  0 = \"Door\"\nDigitalTitle  3 = \"Lid\"",
     "",
     [] {
       // This is the layout the writer produces, with runs of spaces before numbers and values. It
       // must read back whole, because the fuzz test round-trips written files.
       EXPECT_STREQ("North", S().ChannelTitle[0]);
       EXPECT_EQ(0, S().ChannelTrigger[0]);
       // Channels not named keep their default titles, "CHnn" for analog and "DIGn" for digital.
       EXPECT_STREQ("CH01", S().ChannelTitle[1]);
       EXPECT_STREQ("Up", S().ChannelTitle[3]);
       EXPECT_EQ(1, S().ChannelTrigger[3]);
       EXPECT_STREQ("Door", S().DigitalTitle[0]);
       EXPECT_STREQ("DIG1", S().DigitalTitle[1]);
       EXPECT_STREQ("Lid", S().DigitalTitle[3]);
     }},
    {"TitleCutToElevenCharacters", "ChannelTitle 1 = \"ABCDEFGHIJKLMNO\" DigitalTitle 2 = \"0123456789AB\"", "",
     [] {
       // Longer titles are cut rather than refused. 15 characters and 12 characters both become
       // the first 11.
       EXPECT_STREQ("ABCDEFGHIJK", S().ChannelTitle[1]);
       EXPECT_STREQ("0123456789A", S().DigitalTitle[2]);
     }},
    {"TriggerNumberIsNotUsed", "ChannelTitle 2 = \"Z\"\nTrigger 5 = Off", "",
     [] {
       // Trigger sets the flag of the channel of the latest ChannelTitle, here 2, whatever number
       // follows the Trigger keyword.
       EXPECT_EQ(0, S().ChannelTrigger[2]);
       EXPECT_EQ(0, S().ChannelTrigger[5]);
       // Channel 1 keeps its default trigger flag, On.
       EXPECT_EQ(1, S().ChannelTrigger[1]);
     }},
    {"TriggerStartsTheOrderAfresh", "ChannelTitle 2 = \"b\" Trigger 2 = On ChannelTitle 0 = \"a\"", "",
     [] {
       // After a Trigger item, ChannelTitle 0 may follow ChannelTitle 2 without an order error,
       // and both titles are stored.
       EXPECT_STREQ("a", S().ChannelTitle[0]);
       EXPECT_STREQ("b", S().ChannelTitle[2]);
     }},
    {"TriggerStartsTheDigitalOrderAfresh",
     "DigitalTitle 2 = \"x\" ChannelTitle 0 = \"c\" Trigger 0 = On DigitalTitle 1 = \"y\"", "",
     [] {
       // A Trigger also resets the digital order, so DigitalTitle 1 may follow DigitalTitle 2.
       EXPECT_STREQ("y", S().DigitalTitle[1]);
       EXPECT_STREQ("x", S().DigitalTitle[2]);
     }},
    {"TriggerAfterADigitalTitle", "ChannelTitle 1 = \"b\" DigitalTitle 0 = \"d\" Trigger 9 = Off", "",
     [] { EXPECT_EQ(0, S().ChannelTrigger[1]); }},
    {"ChannelsOutOfOrder", "ChannelTitle 2 = \"b\"\nChannelTitle 0 = \"a\"",
     LINE(2, "Channels MUST be listed in increasing order.\nChannel 0 is out of order.")},
    {"ChannelTwice", "ChannelTitle 2 = \"b\" ChannelTitle 2 = \"a\"",
     LINE(1, "Channels MUST be listed in increasing order.\nChannel 2 is out of order.")},
    {"ChannelNumberOutOfRange", "ChannelTitle 11 = \"x\"", LINE(1, "channel number out of range")},
    {"ChannelNumberNegative", "ChannelTitle -1 = \"x\"", LINE(1, "channel number out of range")},
    {"ChannelNumberMissing", "ChannelTitle = \"x\"", LINE(1, "illegal channel number")},
    {"ChannelNumberLoneSign", "ChannelTitle - = \"x\"", LINE(1, "illegal channel number")},
    {"ChannelTitleWithoutEquals", "ChannelTitle 1 \"x\"", LINE(1, "missing = sign on ChannelTitle")},
    {"ChannelTitleNotAString", "ChannelTitle 1 = x", LINE(1, "illegal channel title")},
    {"DigitalsOutOfOrder", "DigitalTitle 3 = \"b\"\n\nDigitalTitle 1 = \"a\"",
     LINE(3, "Digital channels MUST be listed in increasing order.\nDigital 1 is out of order.")},
    {"DigitalNumberOutOfRange", "DigitalTitle 4 = \"x\"", LINE(1, "Digital number out of range")},
    {"DigitalNumberMissing", "DigitalTitle x = \"x\"", LINE(1, "illegal digital number")},
    {"DigitalNumberLoneSign", "DigitalTitle + = \"x\"", LINE(1, "illegal digital number")},
    {"DigitalTitleWithoutEquals", "DigitalTitle 1 : \"x\"", LINE(1, "missing = sign on DigitalTitle")},
    {"DigitalTitleNotAString", "DigitalTitle 1 = 7", LINE(1, "illegal digital title")},
    {"DigitalTitleLeavesTheChannelOrder", "ChannelTitle 3 = \"c\" DigitalTitle 0 = \"d\" ChannelTitle 1 = \"a\"",
     LINE(1, "Channels MUST be listed in increasing order.\nChannel 1 is out of order.")},
    {"TriggerWithoutChannelTitle", "\nTrigger 0 = On", LINE(2, "Trigger item with no ChannelTitle item before it")},
    {"SecondTriggerWithoutChannelTitle", "ChannelTitle 0 = \"a\" Trigger 0 = On Trigger 0 = Off",
     LINE(1, "Trigger item with no ChannelTitle item before it")},
    {"TriggerNumberMissing", "ChannelTitle 0 = \"a\" Trigger = On", LINE(1, "illegal Trigger channel number")},
    {"TriggerWithoutEquals", "ChannelTitle 0 = \"a\" Trigger 0 On", LINE(1, "missing = sign on TRIGGER")},
    {"TriggerNotOnOff", "ChannelTitle 0 = \"a\" Trigger 0 = 1", LINE(1, "Trigger must = {ON,OFF}")},

    // --- obsolete and ignored items ---
    {"ChannelIsObsolete", "Channel 1 = \"x\"", LINE(1, "Channel keyword is obsolete.  Please use ChannelTitle instead.")},
    {"DigitalIsObsolete", "\nDigital", LINE(2, "Digital keyword is obsolete.  Please use DigitalTitle instead.")},
    {"IgnoredItems", "ObsoleteOptions = 0x12 ReallyOldOptions = \"x y\" ObsoleteOptions = ; none\n= ToggleLed = Off", "",
     [] { EXPECT_EQ(0, S().ToggleLed); }},
    {"IgnoredItemWithoutEquals", "ReallyOldOptions 5", LINE(1, "expected = sign after ReallyOldOptions keyword")},
};

// Runs every row of kCases through the IniTest fixture, one test per row.
class ParseTest : public IniTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseTest, GivesTheSettingsOrTheErrorLine) {
  const ParseCase& c = GetParam();
  // The file is written afresh for each row, so rows cannot affect each other through the file.
  WriteText("t.ini", c.text);
  const int r = WavixReadIniFile("t.ini");
  // A whole read must record no error line at all, since ErrorLine() is compared against the empty
  // string.
  EXPECT_EQ(c.error, ErrorLine());
  // The result is 1 exactly when the row expects no error.
  EXPECT_EQ(c.error[0] == '\0' ? 1 : 0, r);
  // Settings are checked only after a successful read; failed reads are covered separately below.
  if (r) c.check();
  // The reader's file handle must be closed after every read, whether it succeeded or failed.
  EXPECT_EQ(nullptr, IniFile()) << "the file is closed after every read";
}

// Each test is named after its row's name field, which keeps failures readable.
INSTANTIATE_TEST_SUITE_P(Parser, ParseTest, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

// A failed read leaves everything exactly as the last good read left it: no
// mixture of defaults, the items before the error and the previous layout,
// sizes or paths; nothing validated or applied.
TEST_F(IniTest, AFailedReadLeavesEverythingAsItWas) {
  // Reading from a subdirectory shows that IniPath keeps the directory part of the path.
  ASSERT_EQ(0, mkdir("cfg", 0755));
  // A good file that moves the model, the rate, the file naming, a display flag and a title away
  // from the defaults. A later failed read must leave every one of these changes in place.
  WriteText("cfg/good.ini", "AtodModelName = TARL08\nSamplingRate = 9765.625\nOutputFileNaming = Single\n"
                            "DisplayInfo = Off\nChannelTitle 1 = \"A\"");
  WriteText("t.ini", "AtodModelName = TARL04\nTriggerDigitalLevelLine = 7");
  ASSERT_EQ(1, WavixReadIniFile("cfg/good.ini"));
  // Copies of all four global structs taken after the good read, compared byte-for-byte after the
  // failed one.
  const WavixSettingsStruct settings = WavixSettings;
  const WavixLayoutStruct layout = WavixLayout;
  const WavixPathsStruct paths = WavixPaths;
  const WavixAcqStateStruct state = WavixAcqState;
  EXPECT_EQ(0, WavixReadIniFile("t.ini"));
  EXPECT_EQ(LINE(2, "TriggerDigitalLevelLine must be from 0 to 3"), ErrorLine());
  EXPECT_EQ(0, std::memcmp(&settings, &WavixSettings, sizeof settings));
  EXPECT_EQ(0, std::memcmp(&layout, &WavixLayout, sizeof layout));
  EXPECT_EQ(0, std::memcmp(&paths, &WavixPaths, sizeof paths));
  EXPECT_EQ(0, std::memcmp(&state, &WavixAcqState, sizeof state));
  EXPECT_STREQ("A", S().ChannelTitle[1]);
  EXPECT_STREQ("TARL08", WavixLayout.ModelString);
  // 4882 is the index 13 buffer size from the rate table. The acquisition sizes derived from the
  // good read's 9765.625 Hz therefore survive the failed read.
  EXPECT_EQ(4882, WavixAcqState.ChBufPts);
  // Paths keep the good file, not t.ini.
  EXPECT_STREQ("cfg/good.ini", WavixPaths.IniPath);
  EXPECT_STREQ("./Wavix.dat", WavixPaths.OutputFileName);
}

TEST_F(IniTest, EveryReadStartsFromTheDefaults) {
  // a.ini changes a flag, a title and the model, so a later read can show whether each one falls
  // back to its default.
  WriteText("a.ini", "ToggleLed = Off\nChannelTitle 1 = \"A\"\nAtodModelName = TARL08");
  WriteText("b.ini", "DisplayInfo = Off");
  ASSERT_EQ(1, WavixReadIniFile("a.ini"));
  // Channel 7 keeps its default title while channel 1 is renamed.
  EXPECT_STREQ("CH07", S().ChannelTitle[7]);
  ASSERT_EQ(1, WavixReadIniFile("b.ini"));
  // b.ini does not mention ToggleLed, so it returns to its default of 1 instead of keeping a.ini's
  // Off.
  EXPECT_EQ(1, S().ToggleLed);
  EXPECT_EQ(0, S().DisplayInfo);
  EXPECT_STREQ("CH01", S().ChannelTitle[1]);
  // With no model item, the layout returns to the default model's 7 channels.
  EXPECT_EQ(7, WavixLayout.Channels);
  // A path without a directory gives the same text as both the full path and the bare name.
  EXPECT_STREQ("b.ini", WavixPaths.IniPath);
  EXPECT_STREQ("b.ini", WavixPaths.IniBareName);
  // An empty path: the defaults stand.
  ASSERT_EQ(1, WavixReadIniFile(""));
  // DisplayInfo, which b.ini turned off, is back at its default of 1, so an empty path also resets
  // to the defaults.
  EXPECT_EQ(1, S().DisplayInfo);
  EXPECT_EQ("", ErrorLine());
}

// The path is kept as IniPath; read again from IniPath itself it stays whole.
TEST_F(IniTest, ReadsAgainFromItsOwnPath) {
  ASSERT_EQ(0, mkdir("cfg", 0755));
  WriteText("cfg/run.ini", "ToggleLed = Off");
  ASSERT_EQ(1, WavixReadIniFile("cfg/run.ini"));
  // IniPath is passed straight back in, so the reader gets a pointer into the same buffer it
  // stores the path in. The path must still come out unchanged.
  ASSERT_EQ(1, WavixReadIniFile(WavixPaths.IniPath));
  EXPECT_STREQ("cfg/run.ini", WavixPaths.IniPath);
  // The bare name is the part after the last directory separator.
  EXPECT_STREQ("run.ini", WavixPaths.IniBareName);
  EXPECT_EQ(0, S().ToggleLed);
}

TEST_F(IniTest, RefusesWhatItCannotReadWhole) {
  // 250 characters plus "/settings.ini" (13 characters) gives a 263-character path, past the 255
  // limit.
  const std::string dir(250, 'd');
  ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
  const std::string longPath = dir + "/settings.ini";
  WriteText(longPath, "ToggleLed = Off");
  // An over-long path is refused before anything is read, so ToggleLed keeps its default of 1
  // below.
  EXPECT_EQ(0, WavixReadIniFile(longPath.c_str()));
  const std::string line = "ERROR[" + longPath + "] : line 1 : ini file path is longer than 255 characters";
  // The error line is itself cut to its first 255 characters.
  EXPECT_EQ(line.substr(0, 255), ErrorLine());
  EXPECT_EQ(1, S().ToggleLed);

  ClearIniErrors();
  EXPECT_EQ(0, WavixReadIniFile("."));
  EXPECT_EQ("ERROR[.] : line 1 : unable to open .ini file", ErrorLine());

  // A read error half-way is not the end of the file: nothing is applied.
  ClearIniErrors();
  WriteText("t.ini", "AtodModelName = TARL08\nToggleLed = Off\n");
  ff::Add({.op = ff::Op::Read, .path = "t.ini", .atByte = 23});
  EXPECT_EQ(0, WavixReadIniFile("t.ini"));
  EXPECT_EQ("ERROR[t.ini] : line 2 : unable to read .ini file", ErrorLine());
  // The TARL08 item read before the failure is not applied.
  EXPECT_STREQ("TARL04", WavixLayout.ModelString);

  ClearIniErrors();
  // The read fault is removed first, so only the close fails.
  ff::Clear();
  ff::Add({.op = ff::Op::Close, .path = "t.ini"});
  EXPECT_EQ(0, WavixReadIniFile("t.ini"));
  EXPECT_EQ("ERROR[t.ini] : line 3 : unable to close .ini file", ErrorLine());
  EXPECT_STREQ("TARL04", WavixLayout.ModelString);
}

// Name matching ignores letter case but needs full length: a prefix in either direction gives 0,
// and a null name gives 0.
TEST(WavixNameParsers, IgnoreLetterCase) {
  EXPECT_EQ(1, WavixNameEquals("YmdHms", "ymdHMS"));
  EXPECT_EQ(0, WavixNameEquals("Ymd", "YmdHms"));
  EXPECT_EQ(0, WavixNameEquals("YmdHms", "Ymd"));
  EXPECT_EQ(0, WavixNameEquals(nullptr, "a"));
  // One parser call: the function, the name passed to it, and the code it must return.
  struct Case {
    int (*parse)(const char*);
    const char* name;
    int code;
  };
  // Each parser returns its code for a known name and -1 for an unknown or null one. TriggerType
  // DigitalSignal gives -1 here, although a settings file with TriggerType = DigitalSignal reads
  // whole as 2. YmdHms gives 6.
  const Case cases[] = {
      {WavixParseOnOff, "off", 0},           {WavixParseOnOff, "ON", 1},
      {WavixParseOnOff, "1", -1},            {WavixParseOnOff, nullptr, -1},
      {WavixParseTriggerType, "none", 0},    {WavixParseTriggerType, "THRESHOLD", 1},
      {WavixParseTriggerType, "digitallevel", 2}, {WavixParseTriggerType, "DigitalEdge", 3},
      {WavixParseTriggerType, "DigitalSignal", -1}, {WavixParseActiveLevel, "high", 1},
      {WavixParseActiveLevel, "Low", 0},     {WavixParseActiveLevel, "Lo", -1},
      {WavixParseActiveEdge, "rising", 1},   {WavixParseActiveEdge, "FALLING", 0},
      {WavixParseActiveEdge, nullptr, -1},   {WavixParseFileNaming, "none", 0},
      {WavixParseFileNaming, "single", 1},   {WavixParseFileNaming, "YMDHMS", 6},
      {WavixParseFileNaming, "Time", -1},
  };
  // Null names are printed as "null", so a failing case is labelled without streaming a null
  // pointer.
  for (const Case& c : cases) EXPECT_EQ(c.code, c.parse(c.name)) << (c.name ? c.name : "null");
}

}  // namespace
