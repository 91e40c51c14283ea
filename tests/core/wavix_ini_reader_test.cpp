// Tests of the settings-file reader: the tokens of small files, line numbers
// and token errors, the typed readers with their 32-bit conversions, the
// keyword helpers, files that cannot be opened, read or closed, and the
// default error callback.
#include "core/wavix_ini_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "tests/core/ini_fixture.h"

namespace {

namespace ff = pl::filefault;
using tarlok_test::IniTest;
using tarlok_test::WriteText;

// Every token of the open file as "type:text", up to the end ("-1: @line",
// the line count there) or the first error ("0 <error line>").
std::string Tokens() {
  // Calls IniNextToken until it returns 0 or IniTokenEof, putting a blank before every token but
  // the first, so a file holding only "x" gives "1:x -1: @1".
  std::string out;
  for (;;) {
    const int t = IniNextToken();
    if (!out.empty()) out += ' ';
    // On an error the token's own text is not written; the fixture's error line stands in its
    // place and no end marker or line count follows.
    if (t == 0) return out + "0 " + tarlok_test::IniErrorLine();
    out += std::to_string(t) + ":" + IniTokenText();
    // The line count is read after the end token, so a trailing newline adds a line: "" gives @1,
    // and the four newlines of the CommentsAndBlankLines text give @5.
    if (t == IniTokenEof) return out + " @" + std::to_string(IniLine());
  }
}

// Returns "not opened" rather than reading tokens when the open fails, so that failure shows up in
// the same string comparison.
std::string TokensOf(const std::string& text) {
  WriteText("t.ini", text);
  if (!IniOpen("t.ini")) return "not opened";
  return Tokens();
}

// The name becomes the test's name through the lambda given to INSTANTIATE_TEST_SUITE_P, so each
// name must be unique and made of letters, digits and underscores only.
struct TokenCase {
  const char* name;
  std::string text;
  std::string tokens;
};
// A failing case is named, not dumped as bytes.
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

// 255 characters is the longest name, string or number accepted; one more gives "internal token
// length exceeded".
const std::string k255(255, 'n');
const std::string kDigits255(255, '7');

const TokenCase kTokenCases[] = {
    {"Empty", "", "-1: @1"},
    {"CommentsAndBlankLines", "; one\n\n   ; two ; three\n\t\n", "-1: @5"},
    {"CommentAtTheEndWithoutNewline", "x ; last", "1:x -1: @1"},
    {"WhiteSpaceKinds", "a\tb\vc\fd\re\n", "1:a 1:b 1:c 1:d 1:e -1: @3"},
    // CR LF, a lone CR and LF each end a line, also a comment's.
    {"CrLfLines", "A = 1\r\nB = 2\r\n", "1:A 2:= 4:1 1:B 2:= 4:2 -1: @3"},
    {"CrLines", "; saved elsewhere\rA = 1\rB = 2\r", "1:A 2:= 4:1 1:B 2:= 4:2 -1: @4"},
    {"MixedLineEnds", "a\r\nb\rc\nd\n\re\r\r\nf", "1:a 1:b 1:c 1:d 1:e 1:f -1: @8"},
    {"CrLfAcrossTheReadBlocks", "; " + std::string(4093, '-') + "\r\nA", "1:A -1: @2"},
    {"MissingQuoteAtACr", "\"abc\rd\"", "0 ERROR[t.ini] : line 1 : missing quote on string"},
    // A byte-order mark is passed over at the start of the file only.
    {"ByteOrderMark", "\xEF\xBB\xBF" "A = 1", "1:A 2:= 4:1 -1: @1"},
    {"ByteOrderMarkOnly", "\xEF\xBB\xBF", "-1: @1"},
    {"ByteOrderMarkAfterTheStart", "A\xEF\xBB\xBF", "1:A 9:\xEF 9:\xBB 9:\xBF -1: @1"},
    {"TitleWithBlanksAndSemicolonInAString", "Title=\"a b ;c\"", "1:Title 2:= 7:a b ;c -1: @1"},
    {"Names", "_a/b9 /x Z_", "1:_a/b9 1:/x 1:Z_ -1: @1"},
    {"Numbers", "- +.5 5. 12 -3 1.5e-3 2.E 7.e+", "4:- 5:+.5 5:5. 4:12 4:-3 6:1.5e-3 6:2.E 6:7.e+ -1: @1"},
    {"ExponentOnlyAfterAFraction", "1e5", "4:1 1:e5 -1: @1"},
    {"Hex", "0x1F 0X1F 0xg", "3:1F 4:0 1:X1F 9: 1:g -1: @1"},
    {"OtherCharacters", "# , . \xC3\xA9", "9:# 9:, 9:. 9:\xC3 9:\xA9 -1: @1"},
    {"StringRightBeforeAName", "\"a\"b \"\"", "7:a 1:b 7: -1: @1"},
    {"EqualsAndNumberWithoutBlanks", "x=1;c\ny", "1:x 2:= 4:1 1:y -1: @2"},
    {"MissingQuoteNamesTheStringsLine", "a\n\"abc\nd\"", "1:a 0 ERROR[t.ini] : line 2 : missing quote on string"},
    {"MissingQuoteAtTheEnd", "\n\n\"abc", "0 ERROR[t.ini] : line 3 : missing quote on string"},
    {"NameOf255Characters", k255, "1:" + k255 + " -1: @1"},
    {"NameOf256Characters", k255 + "n", "0 ERROR[t.ini] : line 1 : internal token length exceeded"},
    {"StringOf255Characters", "\"" + k255 + "\"", "7:" + k255 + " -1: @1"},
    {"StringOf256Characters", "\"" + k255 + "n\"", "0 ERROR[t.ini] : line 1 : internal token length exceeded"},
    {"NumberOf256Digits", kDigits255 + "7", "0 ERROR[t.ini] : line 1 : internal token length exceeded"},
    {"FractionPastTheLength", kDigits255.substr(2) + ".55", "0 ERROR[t.ini] : line 1 : internal token length exceeded"},
};

// Each parameter runs in a fresh IniTest fixture, so no reader state carries over from one case to
// the next.
class TokenTest : public IniTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenTest, SplitsTheFile) { EXPECT_EQ(GetParam().tokens, TokensOf(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(Reader, TokenTest, ::testing::ValuesIn(kTokenCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The typed readers, each on the one token of a file.
enum class Kind { Int, Uint, Ulong, Hex, Double, OnOff };

// The expected value is held as a double so one field serves every kind; 4294967295 and
// -2147483648 are exact in a double.
struct ValueCase {
  const char* name;
  Kind kind;
  std::string text;
  int result;
  double value;  // expected value; the start value 99 when nothing converts
};
// A failing case is named, not dumped as bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// This is the same 99 the test stores in every output before reading, so an expected kUntouched
// proves the reader wrote nothing.
constexpr double kUntouched = 99;

// A lone sign succeeds (result 1) yet stores nothing. Ulong is checked against 32 bits:
// -4294967295 wraps to 2^32 - 4294967295 = 1, and 4294967296 is refused. Leading hex zeros are
// accepted while the value fits. An overflowing double still returns 1 and gives HUGE_VAL. An
// empty file gives OnOff nothing to read.
const ValueCase kValueCases[] = {
    {"IntLargest", Kind::Int, "2147483647", 1, 2147483647.0},
    {"IntSmallest", Kind::Int, "-2147483648", 1, -2147483648.0},
    {"IntPastTheLargest", Kind::Int, "2147483648", 0, kUntouched},
    {"IntPastTheSmallest", Kind::Int, "-2147483649", 0, kUntouched},
    {"IntOf255Digits", Kind::Int, kDigits255, 0, kUntouched},
    {"UlongOf255Digits", Kind::Ulong, kDigits255, 0, kUntouched},
    {"IntLoneMinus", Kind::Int, "-", 1, kUntouched},
    {"IntLonePlus", Kind::Int, "+", 1, kUntouched},
    {"IntPlusSign", Kind::Int, "+12", 1, 12},
    {"IntGivenAFraction", Kind::Int, "5.0", 0, kUntouched},
    {"IntGivenHex", Kind::Int, "0x10", 0, kUntouched},
    {"UintLargest", Kind::Uint, "4294967295", 1, 4294967295.0},
    {"UintMinusOneWraps", Kind::Uint, "-1", 1, 4294967295.0},
    {"UintPastTheLargest", Kind::Uint, "4294967296", 0, kUntouched},
    {"UlongMinusOneWrapsAt32Bits", Kind::Ulong, "-1", 1, 4294967295.0},
    {"UlongLargestNegativeWraps", Kind::Ulong, "-4294967295", 1, 1},
    {"UlongPastThe32BitRange", Kind::Ulong, "4294967296", 0, kUntouched},
    {"UlongLoneSign", Kind::Ulong, "-", 1, kUntouched},
    {"HexLargest", Kind::Hex, "0xffffFFFF", 1, 4294967295.0},
    {"HexLeadingZeros", Kind::Hex, "0x000000000000FF", 1, 255},
    {"HexPastTheLargest", Kind::Hex, "0x100000000", 0, kUntouched},
    {"HexGivenAnInt", Kind::Hex, "16", 0, kUntouched},
    {"DoubleFraction", Kind::Double, "-2.5", 1, -2.5},
    {"DoubleSignAndPoint", Kind::Double, "+.5", 1, 0.5},
    {"DoubleInteger", Kind::Double, "130", 1, 130},
    {"DoubleExponent", Kind::Double, "1.5e3", 1, 1500},
    {"DoubleExponentWithoutDigits", Kind::Double, "2.e", 1, 2},
    {"DoubleHugeExponent", Kind::Double, "1.0e999", 1, HUGE_VAL},
    {"DoubleTinyExponent", Kind::Double, "1.0e-999", 1, 0},
    {"DoubleLoneSign", Kind::Double, "-", 1, kUntouched},
    {"DoubleSignAndPointOnly", Kind::Double, "-.", 1, kUntouched},
    {"DoubleGivenAName", Kind::Double, "fast", 0, kUntouched},
    {"OnOffAnyCase", Kind::OnOff, "oN", 1, 1},
    {"OnOffQuoted", Kind::OnOff, "\"OfF\"", 1, 0},
    {"OnOffGivenANumber", Kind::OnOff, "1", 0, kUntouched},
    {"OnOffAtTheEnd", Kind::OnOff, "", 0, kUntouched},
};

class ValueTest : public IniTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueTest, ConvertsTheToken) {
  const ValueCase& c = GetParam();
  WriteText("t.ini", c.text);
  ASSERT_EQ(1, IniOpen("t.ini"));
  int i = 99;
  unsigned u = 99;
  unsigned long ul = 99;
  double d = 99;
  int r = 0;
  double got = 0;
  switch (c.kind) {
    // The comma operator runs the read first, then copies the output into got, so got holds
    // whatever the reader left, 99 included.
    case Kind::Int: r = IniReadInt(&i, "bad"), got = i; break;
    case Kind::Uint: r = IniReadUint(&u, "bad"), got = u; break;
    // The cast is spelled out because unsigned long to double can lose precision on a wide long;
    // the values here stay at or below 2^32 - 1.
    case Kind::Ulong: r = IniReadUlong(&ul, "bad"), got = static_cast<double>(ul); break;
    case Kind::Hex: r = IniReadHex(&u, "bad"), got = u; break;
    case Kind::Double: r = IniReadDouble(&d, "bad"), got = d; break;
    case Kind::OnOff: r = IniReadOnOff(&i, "bad"), got = i; break;
  }
  EXPECT_EQ(c.result, r);
  EXPECT_EQ(c.value, got);
  // The error text is the reader's second argument. On success the fixture's last error line must
  // stay empty, so a reader that succeeds reports nothing.
  EXPECT_EQ(c.result ? "" : "ERROR[t.ini] : line 1 : bad", ErrorLine());
}

INSTANTIATE_TEST_SUITE_P(Reader, ValueTest, ::testing::ValuesIn(kValueCases),
                         [](const auto& i) { return std::string(i.param.name); });

// An unterminated string fails as a token error; the only message is that token error, and the
// reader's own "bad" is not added.
TEST_F(IniTest, ATokenErrorGivesNoSecondMessage) {
  WriteText("t.ini", "\"open");
  ASSERT_EQ(1, IniOpen("t.ini"));
  int v = 0;
  EXPECT_EQ(0, IniReadInt(&v, "bad"));
  EXPECT_EQ("ERROR[t.ini] : line 1 : missing quote on string", ErrorLine());
}

// The tokens are CHANNELtitle, Channel, =, Title, x, Title and =. A matched keyword consumes the
// following "=", which is why the next IniNextToken lands on Title; a keyword that does not match
// leaves the current token in place.
TEST_F(IniTest, KeywordsCompareWholeIgnoringCase) {
  WriteText("t.ini", "CHANNELtitle Channel = Title x Title =");
  ASSERT_EQ(1, IniOpen("t.ini"));
  IniNextToken();
  EXPECT_EQ(1, IniTokenIs("ChannelTitle"));
  EXPECT_EQ(0, IniTokenIs("Channel"));
  EXPECT_EQ(0, IniTokenIs("ChannelTitles"));
  IniNextToken();
  EXPECT_EQ(0, IniKeywordEquals("ChannelTitle"));  // not the keyword: nothing read
  EXPECT_STREQ("Channel", IniTokenText());
  EXPECT_EQ(1, IniKeywordEquals("Channel"));
  IniNextToken();
  EXPECT_EQ(0, IniKeywordEquals("Title"));
  EXPECT_EQ("ERROR[t.ini] : line 1 : expected = sign after Title keyword", ErrorLine());
  IniNextToken();
  EXPECT_EQ(1, IniKeywordEquals("TITLE"));
}

// Matching ignores case and stops at the first hit, so "low" finds {"Low", 0} at index 1 before
// {"LOW", 7}. The empty entry ends each table.
TEST_F(IniTest, LooksTokensUpInATable) {
  WriteText("t.ini", "low");
  ASSERT_EQ(1, IniOpen("t.ini"));
  IniNextToken();
  const IniNamedValue table[] = {{"High", 1}, {"Low", 0}, {"LOW", 7}, {}};
  int value = 5;
  int index = 5;
  EXPECT_EQ(1, IniLookupToken(table, &value, &index));
  EXPECT_EQ(0, value);
  EXPECT_EQ(1, index);
  const IniNamedValue none[] = {{"High", 1}, {}};
  EXPECT_EQ(0, IniLookupToken(none, &value, &index));
  EXPECT_EQ(1, index);
  // A null table returns 0 and sets both outputs to -1. The last call shows that null output
  // pointers are accepted on a match.
  EXPECT_EQ(0, IniLookupToken(nullptr, &value, &index));
  EXPECT_EQ(-1, value);
  EXPECT_EQ(-1, index);
  EXPECT_EQ(1, IniLookupToken(table, nullptr, nullptr));
}

// With bounds 0 and 10, both 0 and 10 are accepted and 11 is refused. A different keyword returns
// 0 with no message and leaves n at -1.
TEST_F(IniTest, IndexedKeywordTakesBothBounds) {
  struct Case {
    const char* text;
    int result;
    int n;
    const char* error;
  };
  const Case cases[] = {
      {"Chan 0 =", 1, 0, ""},
      {"chan 10 =", 1, 10, ""},
      {"Other 3 =", 0, -1, ""},
      {"Chan x", 0, -1, "ERROR[t.ini] : line 1 : expected channel number after Chan keyword"},
      {"Chan 11 =", 0, -1, "ERROR[t.ini] : line 1 : channel number must be > 0 and < 10"},
      {"Chan 3 x", 0, -1, "ERROR[t.ini] : line 1 : expected = sign after Chan # keyword"},
  };
  for (const Case& c : cases) {
    // Clears the errors before each case so that ErrorLine shows only that case's message.
    tarlok_test::ClearIniErrors();
    WriteText("t.ini", c.text);
    ASSERT_EQ(1, IniOpen("t.ini"));
    IniNextToken();
    int n = -1;
    EXPECT_EQ(c.result, IniIndexedKeyword("Chan", 0, 10, &n)) << c.text;
    EXPECT_EQ(c.n, n) << c.text;
    EXPECT_EQ(c.error, ErrorLine()) << c.text;
  }
}

// A directory, a FIFO, a missing path and a character device each get the same open error, and
// IniFile is null after each one.
TEST_F(IniTest, OnlyAPlainFileIsOpened) {
  ASSERT_EQ(0, mkdir("dir.ini", 0755));
  ASSERT_EQ(0, mkfifo("pipe.ini", 0644));
  for (const char* path : {"dir.ini", "pipe.ini", "missing.ini", "/dev/null"}) {
    tarlok_test::ClearIniErrors();
    EXPECT_EQ(0, IniOpen(path)) << path;
    EXPECT_EQ(nullptr, IniFile());
    EXPECT_EQ("ERROR[" + std::string(path) + "] : line 1 : unable to open .ini file", ErrorLine());
  }
  WriteText("t.ini", "x");
  // The added fault fails one open; the next open of the same file succeeds, so the fault fires
  // once.
  ff::Add({.op = ff::Op::Open, .path = "t.ini"});
  EXPECT_EQ(0, IniOpen("t.ini"));
  EXPECT_EQ(1, IniOpen("t.ini"));
}

// A read that fails in the middle of a file is an error, not its end: the
// tokens before it come, then the error, never the end of the file.
TEST_F(IniTest, AReadErrorIsNotTheEndOfTheFile) {
  const std::string filler = "; " + std::string(5000, '-') + "\n";
  WriteText("t.ini", "A = 1\nB = 2\n" + filler + "C = 3\n");
  ASSERT_EQ(1, IniOpen("t.ini"));
  EXPECT_EQ("1:A 2:= 4:1 1:B 2:= 4:2 1:C 2:= 4:3 -1: @5", Tokens());

  struct Case {
    long long atByte;
    std::string tokens;
  };
  const Case cases[] = {
      {6, "1:A 2:= 4:1 0 ERROR[t.ini] : line 2 : unable to read .ini file"},
      {3000, "1:A 2:= 4:1 1:B 2:= 4:2 0 ERROR[t.ini] : line 3 : unable to read .ini file"},
      {5018, "1:A 2:= 4:1 1:B 2:= 4:2 1:C 2:= 0 ERROR[t.ini] : line 4 : unable to read .ini file"},
  };
  for (const Case& c : cases) {
    // Drops the previous case's fault so that only this case's read failure is active.
    ff::Clear();
    tarlok_test::ClearIniErrors();
    ff::Add({.op = ff::Op::Read, .path = "t.ini", .atByte = c.atByte});
    ASSERT_EQ(1, IniOpen("t.ini"));
    EXPECT_EQ(c.tokens, Tokens()) << c.atByte;
  }
}

// A failed close returns 0 and reports it, but still clears IniFile; a second close, with nothing
// open, returns 1.
TEST_F(IniTest, ACloseFailureIsReported) {
  WriteText("t.ini", "x");
  ff::Add({.op = ff::Op::Close, .path = "t.ini"});
  ASSERT_EQ(1, IniOpen("t.ini"));
  EXPECT_EQ(0, IniClose());
  EXPECT_EQ("ERROR[t.ini] : line 1 : unable to close .ini file", ErrorLine());
  EXPECT_EQ(nullptr, IniFile());
  EXPECT_EQ(1, IniClose());
}

// The open's result is ignored here; only the stored path matters. The line is cut at 255
// characters: "ERROR[" is 6, leaving 249 characters of the 401-character path, so the closing
// bracket and the message never appear.
TEST_F(IniTest, ErrorLinesAreBounded) {
  const std::string path = std::string(200, 'd') + "/" + std::string(200, 'f');
  IniOpen(path.c_str());
  const std::string line = IniFormatError(std::string(300, 'm').c_str());
  EXPECT_EQ(255u, line.size());
  EXPECT_EQ("ERROR[" + path.substr(0, 249), line);
}

// ScopedTempDir supplies the working directory here, because a plain TEST has no IniTest fixture.
// In the child, dup2 points standard output at standard error. The warning ends with no newline,
// so "|" follows it directly, while the error line ends with one and exits with code 1.
TEST(IniDefaultCallbacks, ErrorPrintsItsLineAndEndsTheProgram) {
  tarlok_test::ScopedTempDir dir;
  WriteText("t.ini", "x");
  // The line goes to standard output; the death test sees standard error.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        IniOpen("t.ini");
        IniDefaultWarning("warned");
        std::fputs("|", stdout);
        IniDefaultError("stopped");
      },
      ::testing::ExitedWithCode(1), "^ERROR\\[t\\.ini\\] : line 1 : warned\\|ERROR\\[t\\.ini\\] : line 1 : stopped\n$");
}

// Values are rounded to six decimals (130.20833333333334 gives 130.208333). With a buffer of 8,
// only the first 7 characters of "100000000000000000000.000000" fit, plus the terminator.
TEST(IniFormatDouble, WritesSixDecimals) {
  char text[64];
  IniFormatDouble(130.20833333333334, text, sizeof text);
  EXPECT_STREQ("130.208333", text);
  IniFormatDouble(19.53125, text, sizeof text);
  EXPECT_STREQ("19.531250", text);
  IniFormatDouble(-0.5, text, sizeof text);
  EXPECT_STREQ("-0.500000", text);
  IniFormatDouble(1e20, text, 8);
  EXPECT_STREQ("1000000", text);
}

}  // namespace
