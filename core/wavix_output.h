// Data-file output of the acquisition core.
//
// Every buffer the trigger keeps is written into KVDAT data files
// (data/kvdat_file.h). A file fills buffer by buffer under the temporary name
// "Wavix.tmp"; once it holds "OutputFileNbuffers" buffers it ends with an end
// record and is renamed to its final name: "Wavix.dat" (naming Single), or
// "%08d.dat" of the file number in a directory named after the run's start
// time, "%04d-%02d-%02d-at-%02d-%02d-%02d" (naming YmdHms). With naming None
// nothing is written and buffers are only counted.
//
// A file that has been written is never overwritten or truncated: a rename
// never replaces an existing file; a finished file whose name is taken is
// saved as the first free "<name>.1", "<name>.2", ... (so a Single run keeps
// "Wavix.dat", "Wavix.dat.1", ..., with no end to the suffixes; the next
// free one is found from the last one taken), and its header names the file
// it became; a finished file whose rename failed gets its name before a new
// file starts. A "Wavix.tmp" that the run did not make (left by an earlier
// run that was stopped or killed, or another program's) is kept as the first
// free "Wavix.tmp.1", "Wavix.tmp.2", ...: under a temporary name still, never
// under a data file's.
//
// A file holds consecutive buffers only. A buffer whose header or records
// cannot be written (a full disk) is taken off again and left out; the file
// being filled then ends with the buffers it holds, under its own name, and
// the next buffer that can be written starts a new file with a header of its
// own. A gap in the recording thus lies between files, never inside one.
// The warning of each lost buffer is followed by a line that says so
// ("Buffer[%010u] left out.") and what became of the file it was for: it
// starts with a later buffer, it was finished early with so many buffers, or
// it waits as "Wavix.tmp" for its end record (its own warning, "Could not
// write EOF to .DAT", then says so).
//
// Output taken away during a run: before each buffer a recorder whose dated
// directory is gone (moved, removed, replaced) says so once, with where it
// went when that can be told, names the file that went with it, makes the
// directory again with the same name and records on in it (one that cannot
// be made is reported, each buffer left out until it can be; one that
// another program made meanwhile is used and said as such). A Wavix.tmp
// removed, moved or replaced while it fills is noticed at the next buffer,
// or at its rename: its buffers are named, and the next buffer starts a new
// file under the next number. A new file whose first buffer could not be
// written is removed, or named in a warning when the run leaves it and it
// cannot be.
//
// One file, one identity: a file in progress is written only into the file
// the run created, through the descriptor it was created with, never
// reopened by a name that may now lead elsewhere; nothing is created but a
// new file's start, where nothing lies, with its header. The run's files
// are created and renamed through the folder it holds, so that a folder
// swapped between a check and a call never leads the call into another.
// A data file's name goes only to the file the run filled: the rename is
// checked after it is done, and another file that lay at "Wavix.tmp" then
// gets a temporary name back and is said not to be the run's.
//
// One folder, one recorder, one run: a recorder holds its output folder (the
// run's dated directory, or the working directory with naming Single) with a
// lock that every other recorder sees and that the system drops when the
// process ends. A dated directory held by another recorder is left to it,
// and one that holds files of an earlier run is left as it is: the run takes
// the next free second's directory and starts in that second. A folder
// whose file system takes no lock is used all the same, with a warning; a
// folder that cannot be opened and held is not written into until it can
// be, so that the watch over it never lapses.
//
// Buffers left out (a full disk, a folder that cannot be had) are named
// again in one line when recording resumes, and when the run stops:
// "Buffer[0000000024] to Buffer[0000000048] were left out (25 buffers).",
// so that the log is complete even when a full disk took the warnings.
//
// Every path is bounded to 255 characters; a path that does not fit is left
// empty (and then fails to open) rather than cut and used.
#pragma once

#include <cstdio>

#include "core/wavix_settings.h"
#include "data/kvdat_file.h"

inline constexpr const char* kWavixDataExtension = "dat";
inline constexpr const char* kWavixTmpName = "Wavix.tmp";
inline constexpr const char* kWavixLogName = "Wavix.log";
inline constexpr const char* kWavixReportName = "Wavix.rpt";
// The date and time source written into a header's first time point.
inline constexpr int kWavixHeaderTimeSource = 5;

// The core's paths, each a terminated text of at most 255 characters; "/"
// separates directory and file.
struct WavixPathsStruct {
  // Directory of the report, the temporary file and the data files: "." by
  // default; during a YmdHms run the run's dated directory (relative).
  char OutputDirectory[kWavixTextSize];
  char IniPath[kWavixTextSize];         // the settings file
  char ReportPath[kWavixTextSize];      // "<OutputDirectory>/Wavix.rpt"
  char LogPath[kWavixTextSize];         // "Wavix.log" (current directory); empty until made
  char TmpPath[kWavixTextSize];         // "<OutputDirectory>/Wavix.tmp"
  char OutputFileName[kWavixTextSize];  // "<OutputDirectory>/<OutputBareName>"; empty for None
  char IniBareName[kWavixTextSize];     // the settings file's name with extension
  char OutputBareName[kWavixTextSize];  // "Wavix.dat", "%08d.dat" of the number, or empty
};

extern WavixPathsStruct WavixPaths;
// The header of the run's data files: filled once per run by
// WavixInitDatHeader, per file by WavixUpdateDatHeader.
extern KvDatHeader WavixDatHeader;

// ReportPath, TmpPath and LogPath from OutputDirectory, then
// WavixMakeOutputFileName. 1; 0 when a path did not fit (it is left empty).
// A file the run ended that still waits as Wavix.tmp for its end record or
// its name gets them now if it can; when TmpPath changes, what was known of
// the previous temporary file is forgotten, and a waiting file that stays
// there is named in a warning (1, 1, 0).
int WavixMakePaths();
// OutputBareName and OutputFileName from the naming, OutputDirectory and
// OutputFileNumber; the new OutputFileName.
const char* WavixMakeOutputFileName();
// OutputDirectory := the dated name of the current local time, and creates that
// directory; 1 when it was created. The directory is held for this process's
// runs (the one held before is let go). One that exists already is used
// when it is empty, or when it is the one this process holds and restart
// is true (the restart of the run in progress after an overflow). One that
// another recorder holds, or that holds files of an earlier run, is left:
// the name of the next second whose directory is free is taken, "Directory
// %s is held by another recorder: this run records in %s." or "Directory %s
// holds files of an earlier run: this run records in %s." is logged
// (1, 0, 0), and the call returns once the clock reads that second. One that
// cannot be made, or opened and held, is reported with its name and the
// system's reason (1, 1, 0) and is made and held before the run's first
// file as soon as it can be (until then each buffer is lost with a warning).
int WavixMakeDatedDirectory(bool restart = false);
// With naming Single, holds the output directory (the working directory)
// for this process's runs, before the board is opened: 1; 0 after the error
// "Another recorder is recording in %s: give each recorder its own working
// folder." (2, 1, 0), naming the folder, when another recorder holds it (the
// host then ends). A folder that cannot be opened is reported (1, 1, 0) and
// held before the first file as soon as it can be; until then each buffer
// is left out. Any other naming: 1 and nothing else (a dated directory is
// held when it is made).
int WavixHoldOutputDirectory();
// The per-run header: identities, model, GPS, naming, column layout and
// titles, rate, buffer and file sizes, trigger. Nothing unless the naming is
// Single or YmdHms.
void WavixInitDatHeader();
// The per-file header fields (file name, file time, number, first sample, the
// first time point from the buffer clock in UTC), then the header is written
// at the stream's position. 1 (also for naming None); 0 after the warning
// "Could not write updated .DAT header" (1, 1, 3).
int WavixUpdateDatHeader(FILE* fp);
// The stream of the run's Wavix.tmp: a new file (created where nothing lies,
// after finishing a file of the run's that waits there, or setting aside
// another one) when BufferInFile is 0 or the run has none, otherwise its
// file in progress, at its end. First the run's directory and the file being
// filled are looked at, and what was taken away is said and made good (see
// above). Null after the warning "unable to open Wavix.tmp".
FILE* WavixOpenTmpFile();
// Closes the stream. 1.
int WavixCloseFile(FILE* fp);
// Renames the run's Wavix.tmp to target without replacing anything; 1 after
// the info line "Wavix.tmp renamed to %s ... \n". When target exists the file
// is saved under the first free "<target>.N" and the warning (1, 1, 3)
// "Rename failed.  File %s already exists." names where it went; a failed
// rename sends "Wavix.tmp rename failed" (1, 1, 3), then "<target> waits as
// Wavix.tmp for its name." (1, 1, 0), and the file gets its name before the
// next file starts. 0 in these cases, and after "Wavix.tmp rename failed"
// when the run has no file of its own at Wavix.tmp. The header of a data
// file names the file it becomes.
int WavixRenameTmpFile(const char* target);
// Deletes nothing: sends "Wavix.tmp delete not implemented yet" (1, 1, 3). 1.
int WavixDeleteTmpFile();
// Writes the completed buffer: its analog record, its serial and equipment
// records when it holds any, and the end record on the file's last buffer;
// after that buffer the file is renamed and the next file number taken. With
// naming None only counts. 1; 0 after a warning: either the buffer could not
// be written (it is left out, and the file being filled has ended with the
// buffers before it) or only the final rename failed.
int WavixSaveBuffer();
// Ends the data file being filled before all its buffers came (a restarted
// run): with BufferInFile above 0 the temporary file gets its end record and
// its final name and counts as a finished file, as after its last buffer; a
// file that was never written (naming None, "TriggerActionSave" Off) only
// counts. BufferInFile is 0 afterwards and the next file takes the next
// number. 1; 0 after a warning (an end record that cannot be written now is
// written, and the file named, before the next file starts).
int WavixEndDataFile();
// The buffers left out since the last one saved, named in one line (1, 0, 0)
// when there are any: "Buffer[%010u] to Buffer[%010u] were left out (%lld
// buffers)." or "Buffer[%010u] was left out (1 buffer)."; the count starts
// again. Called when a run stops; a buffer saved does it too.
void WavixTellLeftOut();
