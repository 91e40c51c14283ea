// KVDAT data files: reading, validation and the upgrade of older headers.
//
// A reader takes the header (validated, and brought up to the current field
// set when the file has an older format version), then record by record a tag
// and its data, until the end record. Counts taken from the file are checked
// before anything is indexed or copied with them: a record longer than the
// caller's buffer is refused and nothing is written beyond the buffer.
//
// All operations return 1 for success and 0 for failure; a failure that
// concerns the file or the header is logged through KvDatErrorLog
// ("KVDAT.ERR"). The stream is a binary input stream of the run-time library,
// positioned by the caller; on failure it stays where the failing read or move
// left it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "data/kvdat_acqrun.h"  // TarlokTimestampStruct
#include "data/kvdat_file.h"

// 1 when Magic is "KVKV", the texts FamilyId, ProgramId and FileName end
// within 33 bytes of their start (a 32-character text may end on the first byte
// of the next field), and Ncolumns is 0..65 (and Ndigital 0..8 for a header of
// the current version), so that the tables may be indexed by them.
int KvDatHeaderValidate(const KvDatHeader* header);

// Validates, then: version 106 stays as it is; a newer version is refused; a
// version of 105 or below is upgraded in memory (the column layout from
// Ncolumns for the older parallel-port family "KV Pelkan", GPS model from the
// PPS column, the trigger and naming fields unset, digital-line titles
// "DIG%d"), keeping its Version.
int KvDatHeaderUpdate(KvDatHeader* header);

// Reads the 1696-byte header at the stream's position, passes over the rest
// of the header area (the stream then stands at 4096) and updates the header.
int KvDatHeaderRead(FILE* fp, KvDatHeader* header);
// Positions the stream at the first tag (offset 4096).
int KvDatHeaderSkip(FILE* fp);

// Reads one 16-byte tag; any type is accepted.
int KvDatTagRead(FILE* fp, KvDatTag* tag);
// Reads length bytes into buffer (which must hold them). Length 0 succeeds at
// once, also with a null buffer.
int KvDatDataRead(FILE* fp, void* buffer, std::int32_t length);
// KvDatDataRead, then *count (when given) := the whole items in length: 64-byte
// packets (a partial one counts), 56-byte samples, 596-byte serial records,
// 28-byte equipment records. A failure sets the count to 0.
int KvDatDataReadPackets(FILE* fp, void* buffer, std::int32_t length, int* count);
int KvDatDataReadAnalog(FILE* fp, void* buffer, std::int32_t length, int* count);
int KvDatDataReadSerial(FILE* fp, void* buffer, std::int32_t length, int* count);
int KvDatDataReadEquip(FILE* fp, void* buffer, std::int32_t length, int* count);
// Moves the stream length bytes forward (over a record's data).
int KvDatDataSkip(FILE* fp, std::int32_t length);
// KvDatTagRead, then the record's data into buffer, which holds capacity
// bytes. A record longer than capacity (or of negative length) is refused with
// nothing written into buffer; the stream then stands just after the tag, so
// that the caller may pass over the data with KvDatDataSkip.
int KvDatTagDataRead(FILE* fp, KvDatTag* tag, void* buffer, std::int32_t capacity);

// Reads one line of the timestamp table (the format KvDatTimestampPrint
// writes) into the point; with skipHeader not 0 the rest of the current line
// (the table's header line) is passed over first. 1 only when all ten fields
// were read; Valid and PpsTime are not touched. Fails without a message.
int KvDatTimestampRead(FILE* fp, TarlokTimestampStruct* point, int skipHeader);
