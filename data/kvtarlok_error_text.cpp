// The one table of error code texts, shared by the data and device
// libraries, and its bounded reader.
#include "data/kvtarlok_error_text.h"

#include <iterator>

// Defined without a bound so that a missing or extra text changes the array's
// size, which then conflicts with the header's declaration.
constexpr const char* KvTarlokErrorString[] = {
    "NONE",  // 0
    "INVALID DRIVER NAME",  // 1
    "INVALID SAMPLE RATE",  // 2
    "ATOD NOT TARL01,04,08",  // 3
    "GPS NOT NONE,PCTIME,GARMIN,TRIMBLE,ONCORE",  // 4
    "CAN'T OPEN DRIVER AFTER TARLOK BOARD RESET",  // 5
    "NO CODE DOWNLOAD TO TARLOK",  // 6
    "CAN'T START FIRMWARE",  // 7
    "POWER IS TOO LOW FOR OPEN",  // 8
    "OPEN SUCCEEDED ONLY AFTER USB PORT RESET",  // 9
    "OPEN SUCCEEDED ONLY AFTER USB PORT POWER CYCLE",  // 10
    "OPEN SUCCEEDED ONLY AFTER TARLOK BOARD RESET",  // 11
    "POWER IS TOO LOW FOR START",  // 12
    "START COMMAND NOT SENT",  // 13
    "STOP COMMAND NOT SENT",  // 14
    "EVEN NUM OF SAMPLES REQUIRED",  // 15
    "INVALID PARAMETER PASSED",  // 16
    "INVALID PACKET",  // 17
    "BAD NMEA STRING",  // 18
    "FAILED TO CONFIGURE USERCFG,GPS",  // 19
    "SPS OUT OF RANGE",  // 20
    "INVALID DECIMATION",  // 21
    "NO DEVICE DRIVER",  // 22
    "DRIVER REQUEST",  // 23
    "DRAM READ COMMAND NOT SENT",  // 24
    "DRAM READ NO RESULTS",  // 25
    "COULD NOT RESET A/D CHIPS",  // 26
    "BAD CALIBRATION",  // 27
    "OVERFLOW",  // 28
    "KEYPRESS",  // 29
    "BAD DATA PACKET (ANALOG) SANITY",  // 30
    "BAD STATUS PACKET (RS232/EQ) SANITY",  // 31
    "DIGITAL NOT AVAILABLE",  // 32
    "FAILED TO SEND COMMAND",  // 33
    "NO SPACE AVAILABLE",  // 34
    "NO DATA RECEIVED ON READ",  // 35
    "READ NEEDS MORE PACKETS",  // 36
    "READ > TEMP BUFFER",  // 37
    "READ RESULTS FAILED",  // 38
    "WRITE > TEMP BUFFER",  // 39
    "WRITE FAILED",  // 40
    "EEPROM PAGE SIZE < REQUEST",  // 41
    "EEPROM PAGE 1 PROTECTED",  // 42
    "SERIAL BUFFER FULL",  // 43
    "GPS SATELLITE STATUS CHANGED",  // 44
    "BAD INPUT CONVERTING PAK TO COLUMN",  // 45
    "BAD OPTIONAL INPUT CONVERTING PAK TO COLUMN",  // 46
    "ARRAY FULL CONVERTING PAK TO COLUMN",  // 47
    "CAN'T CONVERT UNKNOWN PACKET TYPE",  // 48
    "BAD INPUT FILLING TS FROM SAMPLE PKT",  // 49
    "BAD TIMESTAMP FROM SAMPLE PKT",  // 50
    "BAD SAMPLE PACKET WITHOUT 2 POINTS",  // 51
    "TS ARRAY FULL FROM SAMPLE PKT",  // 52
    "STATUS ARRAY FULL FILLING TS FROM SAMPLE PKT",  // 53
    "BAD INPUT FILLING TS FROM STATUS PKT",  // 54
    "BAD TIMESTAMP FROM STATUS PKT",  // 55
    "TS ARRAY FULL FROM STATUS PKT",  // 56
    "STATUS ARRAY FULL FILLING TS FROM STATUS PKT",  // 57
    "SERIAL BUFFER FULL FILLING TS FROM STATUS PKT",  // 58
    "TOO MANY NMEA MESSAGES OR MISSING FIRST NMEA STRING ($GPRMC)",  // 59
    "BAD NMEA FILLING TS FROM STATUS PKT",  // 60
    "TS NOT VALID, OUT OF RANGE",  // 61
    "TS NOT VALID",  // 62
    "BAD INPUT PROCESSING PACKETS",  // 63
    "OUT OF RANGE PROCESSING PACKETS",  // 64
    "ARRAY FULL PROCESSING PACKETS",  // 65
    "BAD INPUT WHEN OUTPUTTING COLUMNS",  // 66
    "NO MATCHING STATUS WHEN OUTPUTTING COLUMNS",  // 67
    "NO MORE SAMPLE TIME INFO WHEN COMBINING",  // 68
    "NO MORE STATUS TIME INFO WHEN COMBINING",  // 69
    "TS BUFFER FULL WHEN COMBINING",  // 70
    "CAN'T ALIGN SAMPLE AND STATUS TIME INFO",  // 71
    "TOO MANY NMEA MESSAGES, SERIAL PARSE BUFFER FULL",  // 72
    "OPERATION NOT ALLOWED WITH SELECTED GPS MODEL",  // 73
    nullptr,
};

// The table must hold exactly 75 entries, the 74 texts plus the trailing null, so adding a code
// means adding both a text here and one to kKvTarlokErrorCount.
static_assert(std::size(KvTarlokErrorString) == kKvTarlokErrorCount + 1);
// The last code, 73, must have a real text, so a null put in its place is caught at build time
// even though the size still matches.
static_assert(KvTarlokErrorString[kKvTarlokErrorCount - 1] != nullptr);
// The null must sit right after the last text, so readers that walk the table until a null stop
// after code 73.
static_assert(KvTarlokErrorString[kKvTarlokErrorCount] == nullptr);

const char* KvTarlokErrorText(int code) {
  // The bound excludes index 74 as well as negatives, so code 74 gives kKvTarlokUnknownErrorText
  // rather than the terminating null; every code from 0 to 73 returns a non-null string literal.
  if (code < 0 || code >= kKvTarlokErrorCount) return kKvTarlokUnknownErrorText;
  return KvTarlokErrorString[code];
}
