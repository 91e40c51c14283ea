// Settings-file reader: the tokenizer over one open file, its typed readers
// and the error callbacks.
#include "core/wavix_ini_reader.h"

#include <charconv>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/wavix_message.h"
#include "data/kv_utility.h"
#include "platform/files.h"

namespace {

// What ReadChar gives when the file cannot be read.
constexpr int kReadError = -2;

FILE* gFile = nullptr;
char gFileName[kIniFileNameSize];
int gLine = 1;
int gLook = ' ';  // the character after the current token
char gText[kIniTokenSize];
int gLength = 0;
int gType = 0;
IniMessageHandler gError = IniDefaultError;
IniMessageHandler gWarning = IniDefaultWarning;
char gErrorLine[kIniErrorLineSize];

// The file is read in blocks; ReadChar hands out one character at a time.
char gBlock[4096];
int gBlockLength = 0;
int gBlockNext = 0;
bool gFirstBlock = true;  // the next block read is the file's first
bool gAfterCr = false;    // the last byte read was a carriage return

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

int ReadByte() {
  if (!gFile) return EOF;
  if (gBlockNext >= gBlockLength) {
    const long long n = pl::ReadStream(gFile, gBlock, sizeof gBlock);
    if (n < 0) return kReadError;
    if (n == 0) return EOF;
    gBlockLength = static_cast<int>(n);
    gBlockNext = 0;
    // Many editors begin a UTF-8 file with a byte-order mark: it is no text.
    if (gFirstBlock && n >= 3 && std::memcmp(gBlock, kByteOrderMark, 3) == 0) gBlockNext = 3;
    gFirstBlock = false;
    if (gBlockNext >= gBlockLength) return ReadByte();
  }
  return static_cast<unsigned char>(gBlock[gBlockNext++]);
}

// Files saved on other systems end their lines with CR LF or a lone CR: each
// of CR, LF and CR LF is handed out as one newline.
int ReadChar() {
  int c = ReadByte();
  if (gAfterCr && c == '\n') c = ReadByte();
  gAfterCr = c == '\r';
  return gAfterCr ? '\n' : c;
}

// Character classes, ASCII only: bytes above 127 belong to none of them.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameStart(int c) { return IsLetter(c) || c == '_' || c == '/'; }
bool IsNameChar(int c) { return IsNameStart(c) || IsDigit(c); }
bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A reported error: no token.
int Fail(const char* message) {
  gType = 0;
  IniError(message);
  return 0;
}

// Appends the look-ahead to the token and reads the next character; false
// when the token is full.
bool Take() {
  if (gLength >= kIniTokenSize - 1) return false;
  gText[gLength++] = static_cast<char>(gLook);
  gText[gLength] = '\0';
  gLook = ReadChar();
  return true;
}

int TooLong() { return Fail("internal token length exceeded"); }
int ReadFailed() { return Fail("unable to read .ini file"); }

// Takes characters while they are digits; false when the token is full.
bool TakeDigits() {
  while (IsDigit(gLook))
    if (!Take()) return false;
  return true;
}

// A number token starting at a digit or sign.
int NumberToken() {
  const int first = gLook;
  if (!Take()) return TooLong();
  if (first == '0' && gLook == 'x') {
    gLength = 0;
    gText[0] = '\0';
    gLook = ReadChar();
    if (!IsHexDigit(gLook)) return gType = IniTokenOther;
    while (IsHexDigit(gLook))
      if (!Take()) return TooLong();
    return gType = IniTokenHex;
  }
  gType = IniTokenInt;
  if (!TakeDigits()) return TooLong();
  if (gLook == '.') {
    gType = IniTokenFloat;
    if (!Take() || !TakeDigits()) return TooLong();
    if (gLook == 'e' || gLook == 'E') {
      gType = IniTokenExp;
      if (!Take()) return TooLong();
      if ((gLook == '+' || gLook == '-') && !Take()) return TooLong();
      if (!TakeDigits()) return TooLong();
    }
  }
  return gType;
}

int StringToken() {
  gLook = ReadChar();
  while (gLook != '"') {
    if (gLook == '\n' || gLook == EOF) return Fail("missing quote on string");
    if (gLook == kReadError) return ReadFailed();
    if (!Take()) return TooLong();
  }
  gLook = ReadChar();
  return gType = IniTokenString;
}

// The optional sign and the digits of an int token's text, the magnitude
// held within 33 bits. False when the magnitude passes 4294967295; *digits
// false for a lone sign.
bool Magnitude(const char* text, bool* negative, std::uint64_t* value, bool* digits) {
  *negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  *value = 0;
  *digits = *text != '\0';
  for (; *text; ++text) {
    *value = *value * 10 + static_cast<std::uint64_t>(*text - '0');
    if (*value > 0xFFFFFFFFull) return false;
  }
  return true;
}

// Reads the next token, which must be of type want (or any of the types when
// want2/want3 are given); 0 after a token error or a wrong type.
bool NextOfType(const char* message, int want, int want2 = -100, int want3 = -100) {
  const int t = IniNextToken();
  if (t == 0) return false;
  if (t != want && t != want2 && t != want3) {
    IniError(message);
    return false;
  }
  return true;
}

// The current int token is a sign alone.
bool LoneSign() { return (gText[0] == '+' || gText[0] == '-') && gText[1] == '\0'; }

// The current int token as a signed 32-bit number; false when it is outside
// that range or a lone sign.
bool TokenInt(int* out) {
  bool negative = false;
  bool digits = false;
  std::uint64_t v = 0;
  if (!Magnitude(gText, &negative, &v, &digits) || !digits) return false;
  if (v > (negative ? 2147483648ull : 2147483647ull)) return false;
  *out = negative ? static_cast<int>(-static_cast<std::int64_t>(v)) : static_cast<int>(v);
  return true;
}

// The next token as an unsigned 32-bit number: a leading "-" wraps around
// modulo 2^32; *converted false for a lone sign.
bool ReadUnsigned(std::uint32_t* out, bool* converted, const char* message) {
  if (!NextOfType(message, IniTokenInt)) return false;
  bool negative = false;
  std::uint64_t v = 0;
  if (!Magnitude(gText, &negative, &v, converted)) {
    IniError(message);
    return false;
  }
  const auto value = static_cast<std::uint32_t>(v);
  *out = negative ? 0u - value : value;
  return true;
}

}  // namespace

int IniOpen(const char* path) {
  IniAbandon();
  KvStrCopy(gFileName, path, sizeof gFileName);
  gLine = 1;
  gLook = ' ';
  gText[0] = '\0';
  gLength = 0;
  gType = 0;
  gBlockLength = gBlockNext = 0;
  gFirstBlock = true;
  gAfterCr = false;
  // Only a plain file: a directory would open and then fail every read, and
  // opening a pipe would wait for a writer.
  pl::FileStatus status;
  if (path && pl::PathStatus(path, &status) && status.isRegular) gFile = pl::OpenStream(path, "r");
  if (!gFile) return Fail("unable to open .ini file");
  return 1;
}

int IniClose() {
  if (!gFile) return 1;
  FILE* fp = gFile;
  gFile = nullptr;
  if (!pl::CloseStream(fp)) return Fail("unable to close .ini file");
  return 1;
}

void IniAbandon() {
  if (gFile) pl::CloseStream(gFile);
  gFile = nullptr;
}

void IniSetErrorHandler(IniMessageHandler handler) {
  if (handler) gError = handler;
}

void IniSetWarningHandler(IniMessageHandler handler) {
  if (handler) gWarning = handler;
}

void IniError(const char* message) { gError(message ? message : ""); }

int IniErrorFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(WavixMessageText, sizeof WavixMessageText, format, args);
  va_end(args);
  IniError(WavixMessageText);
  return 0;
}

const char* IniFormatError(const char* message) {
  // A longer line is cut to the text's size.
  if (std::snprintf(gErrorLine, sizeof gErrorLine, "ERROR[%s] : line %d : %s", gFileName, gLine,
                    message ? message : "") < 0)
    gErrorLine[0] = '\0';
  return gErrorLine;
}

int IniNextToken() {
  gText[0] = '\0';
  gLength = 0;
  gType = 0;
  for (;;) {
    while (IsSpace(gLook)) {
      if (gLook == '\n') ++gLine;
      gLook = ReadChar();
    }
    if (gLook != ';') break;
    // A comment runs to the end of its line; the newline is counted above.
    while (gLook != '\n' && gLook != EOF && gLook != kReadError) gLook = ReadChar();
  }
  if (gLook == kReadError) return ReadFailed();
  if (gLook == EOF) {
    gLook = ' ';
    return gType = IniTokenEof;
  }
  if (IsNameStart(gLook)) {
    while (IsNameChar(gLook))
      if (!Take()) return TooLong();
    return gType = IniTokenName;
  }
  if (gLook == '=') {
    Take();
    return gType = IniTokenEquals;
  }
  if (IsDigit(gLook) || gLook == '+' || gLook == '-') return NumberToken();
  if (gLook == '"') return StringToken();
  Take();
  return gType = IniTokenOther;
}

const char* IniTokenText() { return gText; }
int IniTokenType() { return gType; }
int IniLine() { return gLine; }
FILE* IniFile() { return gFile; }

int IniTokenIs(const char* name) {
  if (!name) return 0;
  const char* t = gText;
  for (; *t && *name; ++t, ++name)
    if (Upper(*t) != Upper(*name)) return 0;
  return *t == '\0' && *name == '\0';
}

int IniLookupToken(const IniNamedValue* table, int* value, int* index) {
  if (!table) {
    if (value) *value = -1;
    if (index) *index = -1;
    return 0;
  }
  for (int i = 0; table[i].name; ++i) {
    if (IniTokenIs(table[i].name)) {
      if (value) *value = table[i].value;
      if (index) *index = i;
      return 1;
    }
  }
  return 0;
}

int IniKeywordEquals(const char* keyword) {
  if (!IniTokenIs(keyword)) return 0;
  const int t = IniNextToken();
  if (t == 0) return 0;
  if (t != IniTokenEquals) {
    return IniErrorFormat("expected = sign after %s keyword", keyword);
  }
  return 1;
}

int IniReadOnOff(int* out, const char* message) {
  if (IniNextToken() == 0) return 0;
  if (IniTokenIs("ON") || IniTokenIs("OFF")) {
    if (out) *out = IniTokenIs("ON");
    return 1;
  }
  IniError(message);
  return 0;
}

int IniReadInt(int* out, const char* message) {
  if (!NextOfType(message, IniTokenInt)) return 0;
  if (LoneSign()) return 1;
  int value = 0;
  if (!TokenInt(&value)) {
    IniError(message);
    return 0;
  }
  if (out) *out = value;
  return 1;
}

int IniReadUint(unsigned* out, const char* message) {
  std::uint32_t value = 0;
  bool converted = false;
  if (!ReadUnsigned(&value, &converted, message)) return 0;
  if (converted && out) *out = value;
  return 1;
}

int IniReadUlong(unsigned long* out, const char* message) {
  std::uint32_t value = 0;
  bool converted = false;
  if (!ReadUnsigned(&value, &converted, message)) return 0;
  if (converted && out) *out = value;
  return 1;
}

int IniReadHex(unsigned* out, const char* message) {
  if (!NextOfType(message, IniTokenHex)) return 0;
  std::uint64_t v = 0;
  for (const char* p = gText; *p; ++p) {
    const char c = Upper(*p);
    v = v * 16 + static_cast<std::uint64_t>(IsDigit(c) ? c - '0' : c - 'A' + 10);
    if (v > 0xFFFFFFFFull) {
      IniError(message);
      return 0;
    }
  }
  if (out) *out = static_cast<unsigned>(v);
  return 1;
}

int IniReadDouble(double* out, const char* message) {
  if (!NextOfType(message, IniTokenInt, IniTokenFloat, IniTokenExp)) return 0;
  const char* p = gText;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  const char* end = gText + gLength;
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Only an exponent takes a token of 255 characters out of range: a large
    // one gives infinity, a negative one zero, as the C library does.
    const char* e = std::strpbrk(p, "eE");
    value = e && e[1] == '-' ? 0.0 : HUGE_VAL;
  } else if (r.ec != std::errc()) {
    return 1;  // a sign, or a sign and a point: nothing to convert
  }
  if (out) *out = negative ? -value : value;
  return 1;
}

int IniIndexedKeyword(const char* keyword, int min, int max, int* n) {
  if (!IniTokenIs(keyword)) return 0;
  const int t = IniNextToken();
  if (t == 0) return 0;
  int number = 0;
  if (t != IniTokenInt || !TokenInt(&number)) {
    return IniErrorFormat("expected channel number after %s keyword", keyword);
  }
  if (number < min || number > max) {
    return IniErrorFormat("channel number must be > %d and < %d", min, max);
  }
  const int e = IniNextToken();
  if (e == 0) return 0;
  if (e != IniTokenEquals) {
    return IniErrorFormat("expected = sign after %s # keyword", keyword);
  }
  if (n) *n = number;
  return 1;
}

void IniDefaultError(const char* message) {
  // The line is the program's last: ended, so that the shell's prompt starts
  // a line of its own.
  std::fputs(IniFormatError(message), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  std::exit(1);
}

void IniDefaultWarning(const char* message) {
  std::fputs(IniFormatError(message), stdout);
  std::fflush(stdout);
}

int IniIsName(const char* text) {
  if (!text || !IsNameStart(static_cast<unsigned char>(text[0]))) return 0;
  for (const char* p = text; *p; ++p)
    if (!IsNameChar(static_cast<unsigned char>(*p))) return 0;
  return std::strlen(text) < static_cast<std::size_t>(kIniTokenSize);
}

int IniFormatDouble(double value, char* out, int size) {
  // Wide enough for the largest finite double with six decimals.
  char text[320];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 6);
  *(r.ec == std::errc() ? r.ptr : text) = '\0';
  return KvStrCopy(out, text, size);
}
