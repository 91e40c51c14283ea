// Settings, layout and run-state records of the acquisition core.
//
// The core keeps its whole configuration and the state of the recording run
// in four static records that both recording programs read (and the windowed
// program partly writes) directly:
//   WavixLimits    limits and defaults fixed once at start-up from the screen;
//   WavixSettings  one field per settings-file keyword, plus a few that no
//                  settings file sets;
//   WavixLayout    the value columns and display traces of the digitizer
//                  model, with the model and GPS names shown to the user;
//   WavixAcqState  the recording run: device, packet indices, counters,
//                  trigger state, start and buffer clock, derived sizes.
// The field comments give each default and what validation does to a value
// out of range (the defaults are laid down by WavixDefaultSettings,
// core/wavix_startup.h). All On/Off settings are ints holding 0 or 1; texts
// are fixed arrays that always hold a terminated string.
//
// The value array of a buffer (core/wavix_buffers.h) has Channels columns: the
// analog channels 0 .. AnalogColumns-1, then the digital word (DGTL), the PPS
// mark (PPS) and the on-board counter (CNTR). At most 11 columns exist, which
// bounds the per-column tables below.
#pragma once

#include <cstdint>

#include "device/kvtarlok_driver.h"  // KvTarlokDevice

inline constexpr int kWavixMaxColumns = 11;   // 8 analog + DGTL, PPS, CNTR
inline constexpr int kWavixDigitalLines = 4;  // digital input lines of the board
inline constexpr int kWavixTitleSize = 12;    // titles: 11 characters
inline constexpr int kWavixTextSize = 256;    // names and paths: 255 characters
inline constexpr int kWavixGpsNameSize = 12;

// OutputFileNaming codes.
inline constexpr int kWavixNamingNone = 0;    // no file; buffers are only counted
inline constexpr int kWavixNamingSingle = 1;  // "Wavix.dat"
inline constexpr int kWavixNamingYmdHms = 6;  // dated directory, numbered files

// TriggerType codes.
inline constexpr int kWavixTriggerNone = 0;
inline constexpr int kWavixTriggerThreshold = 1;
inline constexpr int kWavixTriggerDigitalLevel = 2;
inline constexpr int kWavixTriggerDigitalEdge = 3;

// ColumnKind codes of the value columns (0: never set).
inline constexpr int kWavixKindAnalog = 1;
inline constexpr int kWavixKindDigital = 2;
inline constexpr int kWavixKindPps = 3;
inline constexpr int kWavixKindCounter = 4;

// Selectable rate indices of the device's rate table, and the default.
inline constexpr int kWavixFirstRateIndex = 3;   // 19.53125 Hz
inline constexpr int kWavixLastRateIndex = 13;   // 9765.625 Hz
inline constexpr int kWavixDefaultRateIndex = 8; // 130.208333 Hz

struct WavixLimitsStruct {
  int MaxChBufPts;      // 10000: most points per channel per buffer
  int MinNbits;         // 0: lower bound of "DisplayNbits"
  int MaxNbits;         // 24: converter bits, upper bound of "DisplayNbits"
  int MaxAmplitude;     // 0x800000: upper bound of "TriggerThreshold"
  int ScreenWidth;      // pixels, from the host; bound of "DisplayFirstSample"
  int ScreenHeight;     // pixels, from the host; read by the windowed program only
  int DefaultDisplayColor;        // 2 (Blue)
  int DefaultTriggerThreshold;    // 0x400000
  int DefaultDisplayNtraces;      // 8, lowered to Ntraces whenever that is smaller
  int DefaultChBufPts;            // trunc(ScreenWidth / 5); 5000 above MaxChBufPts
  int DefaultOutputFileNbuffers;  // trunc((ScreenWidth - 128) / DefaultChBufPts), at least 1
  char WorkDirectory[kWavixTextSize];  // from the host, "." when none; stored only
};

struct WavixSettingsStruct {
  // --- items of the settings file (keyword = field name unless noted) ---
  char Title[kWavixTextSize];           // ""
  char AtodDriverName[kWavixTextSize];  // "KvTarlok0"; empty -> "KvTarlok0"
  int AtodModelName;    // 20; 17 TARL01, 20 TARL04, 24 TARL08, 0 from the driver name;
                        // anything else -> 0, then 0 -> the driver name's model (20)
  int GpsModelName;     // 3; 0 none, 1 Trimble, 2 Oncore, 3 PcTime, 4 Garmin, 5 TCXO;
                        // outside 0..5 -> 3
  double SamplingRate;  // requested Hz; the rate of RateIndex 8 (130.208333)
  int ToggleLed;        // On
  // One title per value column, at most 11 characters; defaults CH00.., DGTL,
  // PPS, CNTR (WavixDefaultTitles).
  char ChannelTitle[kWavixMaxColumns][kWavixTitleSize];
  // "Trigger" items: the column takes part in the threshold trigger; 1 for
  // analog columns, 0 for DGTL, PPS and CNTR; not 0 or 1 -> 0.
  int ChannelTrigger[kWavixMaxColumns];
  char DigitalTitle[kWavixDigitalLines][kWavixTitleSize];  // DIG0 .. DIG3
  int OutputFileNaming;    // 6; 0 None, 1 Single, 6 YmdHms; else -> 6 (and 6 sets
                           // OutputFileNumber to 0)
  int OutputFileNbuffers;  // DefaultOutputFileNbuffers; 0 or less -> 1
  int DisplayInfo;         // On
  int DisplayDataText;     // On
  int DisplaySerial;       // Off
  int DisplayEquip;        // Off
  int DisplayColor;        // DefaultDisplayColor; 0 Monochrome, 1 Green, 2 Blue, 3 Brown
  int DisplayNbits;        // kept as the shift MaxNbits - N: 12; outside 0..23 -> 12
  int DisplayAutoDC;       // On
  int DisplayClipping;     // Off
  int DisplayFirstSample;  // 0; outside 0..ScreenWidth-1 -> 0
  int DisplayFirstTrace;   // 0; outside 0..Ntraces-DisplayNtraces -> Ntraces-DisplayNtraces
  int DisplayNtraces;      // DefaultDisplayNtraces; <= 0 or > Ntraces -> the default
  int TriggerType;         // 0; 0 None, 1 Threshold, 2 DigitalLevel, 3 DigitalEdge
  int TriggerThreshold;    // DefaultTriggerThreshold; < 0 or > MaxAmplitude -> default
  int TriggerDigitalLevelLine;  // 0; line 0..3
  int TriggerDigitalEdgeLine;   // 0; line 0..3
  int TriggerActiveLevel;       // 1 High, 0 Low
  int TriggerActiveEdge;        // 1 Rising, 0 Falling
  int TriggerActionSave;        // On
  int TriggerFilesToSave;       // 2; 0 or less -> 2
  int TriggerActionSignal;      // Off
  int TriggerLineToSignal;      // 0; output line 0..3
  int TriggerLatch;             // Off
  int UserCfgNmeaTxPolarity;    // 0 IdleHigh, 1 IdleLow
  int UserCfgNmeaRxPolarity;    // 0 IdleHigh, 1 IdleLow
  int UserCfgPpsLed;            // 0 Toggle, 1 Programmed
  int UserCfgPpsPolarity;       // 1 IdleHigh, 0 IdleLow (default)
  int UserCfgAdrdy;             // Off
  int UserCfgTriggerPolarity;   // 1 IdleHigh, 0 IdleLow (default)
  int AllowMultiple;            // Off
  int KeypressToRun;            // On
  int ExitOnError;              // On
  char EditorName[kWavixTextSize];  // "notepad.exe"; empty -> "notepad.exe"

  // --- fields that no settings file sets ---
  int RateIndex;            // 8; outside 3..13 -> 8 (and the rates follow it)
  double TrueSamplingRate;  // the rate the board runs at (nearest selectable rate;
                            // the board open writes back the real one)
  int StatusBarOn;          // On; the windowed program's status bar
  int UserCfgReserved;      // 0; anything else -> 0
  char ProgramName[kWavixTextSize];  // the host's name; the core does not read it
  // Set to 1 by the settings parser for each column (digital line) whose
  // "ChannelTitle" or "Trigger" ("DigitalTitle") item the file gives; cleared
  // with the defaults. WavixDefaultTitles leaves marked titles and flags alone,
  // so that after a file is read the columns it did not set can get the
  // defaults of the model it names.
  int ChannelTitleFromFile[kWavixMaxColumns];
  int ChannelTriggerFromFile[kWavixMaxColumns];
  int DigitalTitleFromFile[kWavixDigitalLines];
};

struct WavixLayoutStruct {
  int AnalogColumns;  // 4 for TARL04 (20), 8 for every other code
  int DgtlColumns;    // 1
  int PpsColumns;     // 1
  int CntrColumns;    // 1
  int Channels;       // value columns: AnalogColumns + 3
  int AnalogTraces;   // AnalogColumns
  int DigitalTraces;  // 4: one per digital input line
  int PpsTraces;      // 1
  int CntrTraces;     // 0: the counter has no trace
  int Ntraces;        // display traces: AnalogColumns + 5
  int DgtlColumn;     // AnalogColumns
  int PpsColumn;      // AnalogColumns + 1
  int CntrColumn;     // AnalogColumns + 2
  int ColumnKind[kWavixMaxColumns];  // kWavixKind... per value column, 0 beyond Channels
  char ModelString[kWavixTextSize];  // "TARL04" 20, "TARL08" 24, "Tarlok" any other
  char GpsName[kWavixGpsNameSize];   // "NO GPS", "TRIMBLE", "ONCORE", "PCTIME", "GARMIN",
                                     // "GPS UNKNOWN"
};

struct WavixAcqStateStruct {
  int Npackets;          // packets per buffer
  int SerialKey;         // PPS-event key of the packet decoder; -1 after allocation
  int ChBufPts;          // samples per channel per buffer
  int BytesPerValue;     // 4
  int LedState;          // LED flag: 0 after opening, toggled per completed buffer
  int AuxFlag;           // second output flag sent with the LED; always 0
  int Satellites;        // -1 (unknown); shown by the windowed program
  KvTarlokDevice* Device;  // the open board, null while closed
  int PacketsRead;       // packets held in PacketBuf
  int PacketsConverted;  // packets of PacketBuf already decoded (<= PacketsRead)
  int BufferCounter;     // buffers completed since the last trigger reset
  int TotalSamples;      // samples of those buffers: first sample of each file
  int BufferInFile;      // buffers already counted into the current data file
  int FilesLeft;         // trigger countdown of data files still to save
  int OutputFileNumber;  // number of the data file being filled
  int TriggerState;      // 1 armed, 2 saving, 3 waiting for the edge line inactive
  int HeaderTimeSource;  // 5: date and time source of the header's first point
  std::int64_t StartSeconds;      // PC time at the start of the run: seconds since 1970
  int StartMicroseconds;
  std::int64_t BufferSeconds;     // start time of the current buffer
  int BufferMicroseconds;         // 0..1000000
  std::int64_t PcArrivalSeconds;  // PC time when the host saw the last buffer complete
  double AccumulatedTime;  // sum of BufferTime since the start time was set
  // Derived sizes (WavixComputeSizes, core/wavix_buffers.h).
  int Nvalues;            // Channels x ChBufPts
  int AcqBufBytes;        // BytesPerValue x Nvalues
  double BufferTime;      // seconds per buffer
  int PollMs;             // a fifth of a buffer in milliseconds
  int TriggerTimeToSave;  // seconds of data a trigger saves (reported only)
  int OutputFileSize;     // predicted bytes of one data file (reported only)
  int NgpsValues;         // capacity of the serial and equipment arrays
  int SerBufBytes;        // 596 x NgpsValues
};

extern WavixLimitsStruct WavixLimits;
extern WavixSettingsStruct WavixSettings;
extern WavixLayoutStruct WavixLayout;
extern WavixAcqStateStruct WavixAcqState;

// Column and trace counts, ModelString and the counts' sums from
// AtodModelName. 1.
int WavixSetModelLayout();
// Column indices DGTL, PPS, CNTR from the counts, Channels and Ntraces; lowers
// DefaultDisplayNtraces, and DisplayNtraces (with DisplayFirstTrace 0), to
// Ntraces when they exceed it. 1.
int WavixSetChannelIndices();
// Lays down the column kinds of the layout, and the default titles and trigger
// flags (CH00.., DGTL, PPS, CNTR; analog columns armed) and digital-line titles
// (DIG0..DIG3) of every column and line the settings file did not set itself.
// Kinds of columns beyond Channels become 0; their titles and flags are left
// alone.
void WavixDefaultTitles();
// SamplingRate and TrueSamplingRate := the rate of RateIndex.
void WavixRateFromIndex();
// The shown name of a GPS code ("NO GPS" .. "GARMIN"); null for any other code.
const char* WavixGpsName(int code);

// The file name with extension of a path (after a drive "X:" and the last "\"
// or "/") into out, which holds 256 bytes. 0 when either argument is null.
int WavixFileNameOfPath(const char* path, char* out);
// The rate of a selectable index as "%-11.5lf" into buf of size bytes; 0 for
// an index outside 3..13, a null buf or a size below 11.
int WavixFormatRate(int index, char* buf, int size);
