// Serial text of the simulated GPS receivers: the made-up sentences of each
// second (Garmin-like, Trimble-like, Oncore-like) and the seconds of a
// replayed capture file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/board_config.h"

namespace sim {

// The sentence id (without "GP") a receiver kind's host keys its PPS events on.
const char* KeyedSentenceOf(Receiver kind);

// Bodies (the text between '$' and '*', id included) of the sentences that a
// receiver sends in the second that starts at utcSecond (seconds since 1970),
// keyed sentence first.
std::vector<std::string> ReceiverSentenceBodies(Receiver kind, bool fix, std::int64_t utcSecond);

// A GSA body (the extra sentences of the fault knob) and a GSV body with
// exactly textChars characters after its id.
std::string ExtraSentenceBody();
std::string LongSentenceBody(int textChars);

// '$', body, '*', the two checksum digits, CR LF. badChecksum gives digits
// that do not match; lowerCase writes hex letters in lower case.
std::string FinishSentence(const std::string& body, bool badChecksum, bool lowerCase);

// The largest capture file a replay takes.
inline constexpr long long kMaxCaptureBytes = 64LL * 1024 * 1024;

// Whether path names a capture a replay can use: a regular file of at most
// kMaxCaptureBytes that holds at least one NMEA sentence (a line of printable
// characters that starts with '$', five letters or digits and ',' or '*').
// nullptr when it does; otherwise what is wrong with it ("the capture file
// is a directory", "... is empty", "... holds no NMEA sentence"). Opening it
// never blocks (a FIFO is refused, not waited on).
const char* CaptureFileProblem(const std::string& path);

// Reads the capture file at path (and no other file) and cuts it into
// seconds at each sentence whose id is "GP" + keyed. Lines that do not start
// with '$' are skipped; each line gets CR LF back. False with a message
// naming the file when it cannot be read or is not a capture (as above).
bool LoadCaptureSeconds(const std::string& path, const char* keyed,
                        std::vector<std::string>* seconds, std::string* error);

}  // namespace sim
