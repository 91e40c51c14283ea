// Settings-file keywords and parser: reads one settings file into the
// settings (core/wavix_settings.h) with the reader of core/wavix_ini_reader.h.
//
// Every read starts from the defaults; the file's items are stored as they
// come, and at the end of the file the result is validated and applied, so a
// keyword the file leaves out keeps its default. The first error ends the
// read: its message goes to the reader's error callback, nothing is
// validated or applied, and the settings, the layout, the paths and the sizes
// derived from them are put back as they were before the read (the programs
// end on such an error; one whose callback returns goes on with them).
//
// Items are "keyword = value", except the title and trigger items, which put
// a number between the keyword and "=":
//   ChannelTitle N = "title"   value column N (0..10), at most 11 characters
//   DigitalTitle N = "title"   digital input line N (0..3)
//   Trigger N = On|Off         the column of the ChannelTitle item just before
//                              it (N itself is not used); a Trigger item with
//                              no ChannelTitle item before it is an error
// Title numbers must increase within a file; a Trigger item starts the order
// afresh. Items may share lines or spread over several, in any order, each
// as often as wanted (the last one wins).
#pragma once

// Reads the settings file at path (an empty path: the defaults stand): 1 when
// the whole file was read, validated and applied; 0 at the first error,
// after its message went to the reader's error callback, with everything as
// it was before the read. A path longer than 255 characters is refused. The
// path of a read that succeeds is kept as IniPath (core/wavix_output.h).
int WavixReadIniFile(const char* path);

// Name parsers over the names a settings file uses, ignoring letter case.
// 1 when a and b are equal ignoring letter case, whole; else 0 (also for null).
int WavixNameEquals(const char* a, const char* b);
// 0 "Off", 1 "On"; -1 for anything else or null.
int WavixParseOnOff(const char* name);
// 0 "None", 1 "Threshold", 2 "DigitalLevel", 3 "DigitalEdge"; else -1 (the parser
// also takes "DigitalSignal" for 2).
int WavixParseTriggerType(const char* name);
// 1 "High", 0 "Low"; else -1.
int WavixParseActiveLevel(const char* name);
// 1 "Rising", 0 "Falling"; else -1.
int WavixParseActiveEdge(const char* name);
// 0 "None", 1 "Single", 6 "YmdHms"; else -1.
int WavixParseFileNaming(const char* name);
