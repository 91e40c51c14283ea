// Settings-file reader: opens one settings file at a time, splits it into
// tokens, counts lines for error messages, compares tokens with keywords,
// reads typed values and routes every error to a replaceable error callback.
//
// A settings file is plain text made of items: a keyword, "=" and a value.
// White space (blank, tab, newline, vertical tab, form feed, carriage return)
// separates tokens; ";" starts a comment that runs to the end of its line.
// A line ends with LF, CR LF or a lone CR, whatever system saved the file,
// and a UTF-8 byte-order mark at the start of the file is passed over.
// Tokens:
//   name    a letter, "_" or "/", then letters, digits, "_" and "/"
//   =       the equals sign
//   hex     "0x" and hexadecimal digits (the text holds the digits only);
//           "0x" with no digit after it is an other token with empty text
//   int     a digit, "+" or "-", then digits (a lone sign is an int token)
//   float   an int followed by "." and digits (none needed)
//   exp     a float followed by "e" or "E", an optional sign and digits
//           (1e5 is the int 1 followed by the name e5)
//   string  characters between double quotes on one line, no escapes (the
//           text holds them without the quotes)
//   other   any other single character
// A token holds at most 255 characters. Letters are ASCII letters only.
// Keywords and named values compare ignoring letter case, whole.
//
// The reader knows no keyword; the settings parser (core/wavix_ini_parser.h)
// drives it. Its state is static: one file is read at a time, on one thread.
// A read error of the file is an error, never taken for its end, and only a
// plain file is opened (a directory, device or pipe is refused).
#pragma once

#include <cstdio>

// Token types.
inline constexpr int IniTokenName = 1;
inline constexpr int IniTokenEquals = 2;
inline constexpr int IniTokenHex = 3;
inline constexpr int IniTokenInt = 4;
inline constexpr int IniTokenFloat = 5;
inline constexpr int IniTokenExp = 6;
inline constexpr int IniTokenString = 7;
inline constexpr int IniTokenOther = 9;
inline constexpr int IniTokenEof = -1;
// Type 0: an error was reported; there is no token.

inline constexpr int kIniFileNameSize = 360;
inline constexpr int kIniTokenSize = 256;
inline constexpr int kIniErrorLineSize = 256;

using IniMessageHandler = void (*)(const char* message);

// One entry of a table of named values; a table ends with a null name.
struct IniNamedValue {
  const char* name;
  int value;
};

// Keeps path as the file name of error lines (cut to 359 characters), then
// opens it for reading: 1 with the line count at 1; 0 after "unable to open
// .ini file" when it cannot be opened or is not a plain file. A file still
// open from an earlier read is closed first.
int IniOpen(const char* path);
// Closes the file: 1; 0 after "unable to close .ini file".
int IniClose();
// Closes the file, if one is open, without reporting anything (after an
// error, when the read is given up).
void IniAbandon();

// Install the callbacks (a null handler is ignored); they stay for every later
// message. Defaults: IniDefaultError and IniDefaultWarning.
void IniSetErrorHandler(IniMessageHandler handler);
void IniSetWarningHandler(IniMessageHandler handler);
// Sends a message to the error callback (the parser's own messages go this
// way too).
void IniError(const char* message);
// Formats a message into WavixMessageText (core/wavix_message.h), cut to fit,
// and sends it to the error callback; 0.
int IniErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "ERROR[%s] : line %d : %s" of the file name, the current line and message,
// cut to 255 characters, in a static text that each call overwrites.
const char* IniFormatError(const char* message);

// Reads the next token and returns its type; 0 after a reported error:
// "missing quote on string", "internal token length exceeded" or "unable to
// read .ini file".
int IniNextToken();
// The current token's text (empty at the end of the file).
const char* IniTokenText();
// The type of the current token.
int IniTokenType();
// The line of the current token: 1, plus every line end skipped so far.
int IniLine();
// The open file; null when none is.
FILE* IniFile();

// 1 when the current token's text equals name, whole, ignoring letter case.
int IniTokenIs(const char* name);
// 1 with the value and the 0-based index of the first entry of table whose
// name the current token is; 0 when none is (value and index untouched). A
// null table gives 0 with value and index -1. Either pointer may be null.
int IniLookupToken(const IniNamedValue* table, int* value, int* index);

// 1 when the current token is keyword and the next token is "=". 0 when it is
// not the keyword (nothing read), and 0 after "expected = sign after %s
// keyword" of keyword when something else follows it (silently after a token
// error).
int IniKeywordEquals(const char* keyword);

// The typed readers read the next token themselves; on return it is the
// current token. A token error gives 0 with no further message; a token of the
// wrong form sends message to the error callback and gives 0.
//
// "ON" or "OFF" in any letter case, of any token type: *out 1 or 0.
int IniReadOnOff(int* out, const char* message);
// An int token as a signed 32-bit decimal. A lone sign converts to nothing:
// 1 with *out untouched. A number outside the 32-bit range sends message.
int IniReadInt(int* out, const char* message);
// An int token as an unsigned 32-bit decimal: a leading "-" wraps around
// modulo 2^32 ("-1" gives 4294967295), a magnitude above 4294967295 sends
// message. A lone sign leaves *out untouched.
int IniReadUint(unsigned* out, const char* message);
// As IniReadUint: the value is kept within 32 bits, whatever the width of an
// unsigned long.
int IniReadUlong(unsigned long* out, const char* message);
// A hex token, at most 8 digits after leading zeros.
int IniReadHex(unsigned* out, const char* message);
// An int, float or exp token as a double (in every locale "." is the decimal
// point); a lone sign or a sign and a point leave *out untouched.
int IniReadDouble(double* out, const char* message);

// The form keyword, integer, "=": 0 when the current token is not the keyword;
// 0 after "expected channel number after %s keyword", after "channel number
// must be > %d and < %d" of min and max (a number outside min..max, both
// accepted), or after "expected = sign after %s # keyword"; else *n := the
// number (n may be null) and 1.
int IniIndexedKeyword(const char* keyword, int min, int max, int* n);

// Prints IniFormatError(message) as a line (with its newline) to standard
// output and ends the process with exit code 1.
void IniDefaultError(const char* message);
// Prints IniFormatError(message) to standard output and returns.
void IniDefaultWarning(const char* message);

// 1 when text, written as it stands, reads back as one name token.
int IniIsName(const char* text);

// A double as "%lf" writes it in the C locale (six decimals, "." as the
// decimal point), into out of size bytes; the characters written.
int IniFormatDouble(double value, char* out, int size);
