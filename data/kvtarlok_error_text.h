// Texts of the error codes of the data and device libraries.
//
// Every library operation reports a failure as a small integer code (0 to 73)
// that indexes one table of short upper-case texts. The table lives in the data
// library, the lower of the two, because both put code texts into their
// messages; the device library's error module (device/kvtarlok_error.h) names
// the codes.
#pragma once

// Number of codes: 0 to 73.
inline constexpr int kKvTarlokErrorCount = 74;

// The texts, indexed by code, followed by a null pointer. Index it only with a
// code from 0 to 73; KvTarlokErrorText is the bounded way to read it.
extern const char* const KvTarlokErrorString[kKvTarlokErrorCount + 1];

// Text given for a code outside 0 to 73.
inline constexpr const char* kKvTarlokUnknownErrorText = "UNKNOWN ERROR";

// The text of a code; kKvTarlokUnknownErrorText for a code outside 0 to 73.
const char* KvTarlokErrorText(int code);
