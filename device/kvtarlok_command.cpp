// Board command protocol: every command message the library sends to a board
// whose firmware runs.
//
// Arguments are checked before a message is built, so that no count or
// register number can overrun a message or turn into another converter
// command; a failed write or read is never reported as success.
#include "device/kvtarlok_command.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "data/kvdat_names.h"
#include "data/kvdat_packet.h"
#include "data/kvdat_pctime.h"
#include "device/kvtarlok_error.h"
#include "device/kvtarlok_usb.h"

// The one output byte shared by the whole library. Each setter below changes only its own bits,
// keeps the rest and resends the whole byte. The stored value changes even when the send fails.
std::uint8_t KvTarlokOutputByte = 0;

namespace {

constexpr int kReplyStepMax = 64;  // bytes per step of a generic read
constexpr int kChunkMax = 62;      // data bytes per chunk of a generic write
constexpr int kChunk22Max = 83;    // data bytes per chunk of opcode 0x22
constexpr int kDramBlock = 64;     // bytes per block of a memory read
// A request carries at most 255 whole blocks. The memory read adds a 64-byte remainder to reach
// 256 blocks, which is 16384 bytes per request.
constexpr int kDramBlocksPerRequest = 255;
// The buffer handed to the PC-time formatter. Only text up to kKvTarlokTimeStampMax bytes is then
// sent.
constexpr int kTimeStampTextSize = 254;
constexpr int kAtodReadGroup = 8;  // registers per read-back
constexpr int kBitPlaneBytes = 8;  // read-back bytes per register
// The register number is ORed into the low bits of these converter commands. Registers run only to
// 10, so the result stays 0x50 to 0x5A or 0x10 to 0x1A.
constexpr std::uint8_t kWregCommand = 0x50;
constexpr std::uint8_t kRregCommand = 0x10;

// Sends one command message; the bytes written (the length, or 0).
int Send(KvTarlokDevice* device, std::initializer_list<std::uint8_t> message, int* error) {
  return KvTarlokBulkWrite(device, message.begin(), static_cast<int>(message.size()), error);
}

bool SendOpcode(KvTarlokDevice* device, std::uint8_t opcode, int* error) {
  // True only when exactly the one opcode byte was written.
  return Send(device, {opcode}, error) == 1;
}

// One write of chunks [opcode][n][n bytes], n at most chunkMax.
struct ChunkedWrite {
  // False when the message buffer could not be allocated; then nothing was sent and written stays
  // 0.
  bool allocated = false;
  int written = 0;  // bytes written, chunk headers included
  // Kept so that callers can subtract the two header bytes of each chunk from the bytes written.
  int chunks = 0;
};

// Builds every chunk into one buffer and sends it in a single bulk write. The caller must pass a
// positive length.
ChunkedWrite SendChunks(KvTarlokDevice* device, const void* data, int length, std::uint8_t opcode,
                        int chunkMax) {
  ChunkedWrite result;
  // Ceiling division. For example, length 130 with chunkMax 62 gives 3 chunks (62, 62, 6) and a
  // total of 136 bytes.
  result.chunks = (length + chunkMax - 1) / chunkMax;
  const int total = length + 2 * result.chunks;
  // The nothrow allocation turns a failed allocation into allocated == false, which the caller
  // reports as kKvTarlokErrNoSpace.
  std::unique_ptr<std::uint8_t[]> message(new (std::nothrow) std::uint8_t[total]);
  if (!message) return result;
  result.allocated = true;
  const std::uint8_t* in = static_cast<const std::uint8_t*>(data);
  std::uint8_t* out = message.get();
  for (int left = length; left > 0;) {
    const int n = std::min(left, chunkMax);
    *out++ = opcode;
    *out++ = static_cast<std::uint8_t>(n);
    std::memcpy(out, in, n);
    out += n;
    in += n;
    left -= n;
  }
  // No error pointer is passed, so a failed write shows only as written == 0.
  result.written = KvTarlokBulkWrite(device, message.get(), total, nullptr);
  return result;
}

// Argument checks shared by the chunked writes: false (with the error set)
// when nothing is to be sent.
bool WriteArgumentsOk(const void* data, int length, int* error) {
  // An empty write counts as success with nothing sent, yet the caller still returns 0.
  if (length == 0) {
    KvTarlokSetError(error, kKvTarlokErrNone);
    return false;
  }
  if (data == nullptr || length < 0) {
    KvTarlokSetError(error, kKvTarlokErrInvalidParameter);
    return false;
  }
  return true;
}

// The chunked writes differ in their chunk size, the error of a failed write
// and whether their result counts the chunk headers. A failed write gives 0.
int WriteChunked(KvTarlokDevice* device, const void* data, int length, std::uint8_t opcode,
                 int chunkMax, int writeError, bool countHeaders, int* error) {
  if (!WriteArgumentsOk(data, length, error)) return 0;
  const ChunkedWrite sent = SendChunks(device, data, length, opcode, chunkMax);
  if (!sent.allocated) {
    KvTarlokSetError(error, kKvTarlokErrNoSpace);
    return 0;
  }
  if (sent.written == 0) {
    KvTarlokSetError(error, writeError);
    return 0;
  }
  KvTarlokSetError(error, kKvTarlokErrNone);
  // For example, with 130 data bytes opcode 0x22 sends 2 chunks (83 + 47) and returns 134, while
  // the generic write sends 3 chunks and returns 130.
  return countHeaders ? sent.written : sent.written - 2 * sent.chunks;
}

// Only the generic read and write and command 0x20 check the handle first. On an invalid handle
// they also record the invalid-handle OS code.
bool RecordUsable(const KvTarlokDevice* device, int* error) {
  if (!KvTarlokHandleInvalid(device)) return true;
  KvTarlokLastOsError = kKvTarlokOsInvalidHandle;
  KvTarlokSetError(error, kKvTarlokErrNoDeviceDriver);
  return false;
}

// Arguments of the register commands: a count of 0 does nothing (error 0);
// the values must be given and the range must lie within registers 0 to 10,
// so that neither the message nor the converter command can be overrun.
bool RegisterArgumentsOk(int first, int count, const void* values, int* error) {
  // A count of 0 stops the caller with error 0, so the caller returns 0 without a failure.
  if (count == 0) {
    KvTarlokSetError(error, kKvTarlokErrNone);
    return false;
  }
  // For example, first 9 with count 3 reaches register 11 and is refused. The bounds also keep
  // Count + 4 within the message buffer of KvTarlokAtodWriteRegs.
  if (values == nullptr || count < 1 || count > kKvTarlokAtodRegisterCount || first < 0 ||
      first >= kKvTarlokAtodRegisterCount || first + count > kKvTarlokAtodRegisterCount) {
    KvTarlokSetError(error, kKvTarlokErrInvalidParameter);
    return false;
  }
  return true;
}

// Reads the status and gives one DramFlags bit (-1 when the read fails).
enum class DramBit { EM, PF, OV };
// The flags come from status byte 7. The -1 on a failed read keeps a failure apart from a flag
// that is 0.
int DramFlag(KvTarlokDevice* device, DramBit bit) {
  int status[kKvTarlokStatusBytes];
  if (!KvTarlokReadStatus(device, status)) return -1;
  int em = 0, pf = 0, ov = 0;
  KvDatDramFlags(status[7], &em, &pf, &ov);
  return bit == DramBit::EM ? em : bit == DramBit::PF ? pf : ov;
}

// The write error is not collected; the result is 2 when sent and 0 when not.
int SendOutputByte(KvTarlokDevice* device) {
  return Send(device, {kKvTarlokOpOutputByte, KvTarlokOutputByte}, nullptr);
}

}  // namespace

// Bit 0x08 is never set here; KvTarlokConfigUserCfgGps sets or clears it by GPS model. For
// example, NmeaTxIdleLow = 1 and AdrdyOn = 1 give 0x84, while a flag of 2 counts as off.
int KvTarlokHelperMakeUserCfg(int NmeaTxIdleLow, int NmeaRxIdleLow, int PpsLedProgrammed,
                              int PpsIdleHigh, int AdrdyOn, int Unused, int TriggerIdleHigh,
                              int* Byte) {
  (void)Unused;
  const int byte = (NmeaTxIdleLow == 1 ? 0x80 : 0) | (NmeaRxIdleLow == 1 ? 0x40 : 0) |
                   (PpsLedProgrammed == 1 ? 0x20 : 0) | (PpsIdleHigh == 1 ? 0x10 : 0) |
                   (AdrdyOn == 1 ? 0x04 : 0) | (TriggerIdleHigh == 1 ? 0x01 : 0);
  if (Byte != nullptr) *Byte = byte;
  return 1;
}

// Returns string literals, so the pointer stays valid and the caller must not free it.
const char* KvTarlokBlockSentence(int GpsModel) {
  // PcTime (3) and TCXO (5) have no receiver: the board keys on the stamps.
  if (GpsModel == 3 || GpsModel == 5) return "ZDA";
  return GpsModel == 4 ? "RMC" : "GGA";
}

int KvTarlokConfigUserCfgGps(KvTarlokDevice* Device, int UserCfgByte, int GpsModel, int* Error) {
  const bool noReceiver = GpsModel == 3 || GpsModel == 5;
  const char* id = KvTarlokBlockSentence(GpsModel);
  // For example, byte 0x84 with model 5 sends cfg 0x8C, receiver 0 and "ZDA". The same byte with
  // model 0 sends 0x84, receiver 1 and "GGA".
  const std::uint8_t cfg =
      static_cast<std::uint8_t>(noReceiver ? (UserCfgByte | 0x08) : (UserCfgByte & ~0x08));
  const std::uint8_t receiver = noReceiver ? 0 : 1;
  if (Send(Device,
           {kKvTarlokOpConfigUserCfgGps, cfg, receiver, static_cast<std::uint8_t>(id[0]),
            static_cast<std::uint8_t>(id[1]), static_cast<std::uint8_t>(id[2])},
           nullptr) == 0) {
    KvTarlokSetError(Error, kKvTarlokErrConfigUserCfgGps);
    return 0;
  }
  return 1;
}

// A short reply fails the read. Status is filled only after all 8 bytes arrive, so on failure it
// is left untouched.
int KvTarlokReadStatus(KvTarlokDevice* Device, int Status[kKvTarlokStatusBytes]) {
  if (Status == nullptr) return 0;
  if (!SendOpcode(Device, kKvTarlokOpReadStatus, nullptr)) return 0;
  std::uint8_t reply[kKvTarlokStatusBytes];
  if (KvTarlokBulkRead(Device, reply, sizeof reply, nullptr) != kKvTarlokStatusBytes) return 0;
  for (int i = 0; i < kKvTarlokStatusBytes; ++i) Status[i] = reply[i];
  return 1;
}

int KvTarlokGetDigitalInputs(KvTarlokDevice* Device, int* Lines) {
  int status[kKvTarlokStatusBytes];
  // A failed read gives 0, which looks the same as all input lines low.
  const int lines = KvTarlokReadStatus(Device, status) ? status[6] : 0;
  if (Lines != nullptr) *Lines = lines;
  return lines;
}

int KvTarlokSetDigitalOutputs(KvTarlokDevice* Device, int Value) {
  // Only bits 0 to 3 change. For example, a stored 0x30 with Value 0x1A becomes 0x3A.
  KvTarlokOutputByte = static_cast<std::uint8_t>((KvTarlokOutputByte & ~0x0F) | (Value & 0x0F));
  return SendOutputByte(Device);
}

int KvTarlokSetOutputFlags(KvTarlokDevice* Device, int LedFlag, int Bit5Flag) {
  // Replaces bits 4 and 5 and keeps the rest. For example, 0x0A with LedFlag 1 and Bit5Flag 0
  // becomes 0x1A.
  KvTarlokOutputByte = static_cast<std::uint8_t>(
      (KvTarlokOutputByte & ~0x30) | (LedFlag != 0 ? 0x10 : 0) | (Bit5Flag != 0 ? 0x20 : 0));
  return SendOutputByte(Device);
}

int KvTarlokGetDramFlags(KvTarlokDevice* Device, int* EM, int* PF, int* OV) {
  int status[kKvTarlokStatusBytes];
  const int ok = KvTarlokReadStatus(Device, status);
  int em = 0, pf = 0, ov = 0;
  // On a failed read the outputs get the flags decoded from 0, and the return value of 0 tells the
  // caller they mean nothing.
  KvDatDramFlags(ok ? status[7] : 0, &em, &pf, &ov);
  if (EM != nullptr) *EM = em;
  if (PF != nullptr) *PF = pf;
  if (OV != nullptr) *OV = ov;
  return ok;
}

// Each of these three wrappers sends its own status request.
int KvTarlokOverflow(KvTarlokDevice* Device) { return DramFlag(Device, DramBit::OV); }
int KvTarlokDramFlagEM(KvTarlokDevice* Device) { return DramFlag(Device, DramBit::EM); }
int KvTarlokDramFlagPF(KvTarlokDevice* Device) { return DramFlag(Device, DramBit::PF); }

int KvTarlokStatusByte0(KvTarlokDevice* Device, int* Value) {
  int status[kKvTarlokStatusBytes];
  if (!KvTarlokReadStatus(Device, status)) return 0;
  // Value is written only after a successful read.
  if (Value != nullptr) *Value = status[0];
  return 1;
}

int KvTarlokResetAtod(KvTarlokDevice* Device, int* Error) {
  if (!SendOpcode(Device, kKvTarlokOpResetAtod, nullptr)) {
    KvTarlokSetError(Error, kKvTarlokErrResetAtod);
    return 0;
  }
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return 1;
}

int KvTarlokAtodWriteRegs(KvTarlokDevice* Device, int FirstRegister, int Count,
                          const unsigned char* Values, int* Error) {
  if (!RegisterArgumentsOk(FirstRegister, Count, Values, Error)) return 0;
  // Layout: [0x10][Count+2][0x50|first][Count-1][values]. For example, first 2 and count 3 give 10
  // 05 52 02 v0 v1 v2, which is 7 bytes.
  std::uint8_t message[4 + kKvTarlokAtodRegisterCount];
  message[0] = kKvTarlokOpAtodCommand;
  message[1] = static_cast<std::uint8_t>(Count + 2);
  message[2] = static_cast<std::uint8_t>(kWregCommand | FirstRegister);
  message[3] = static_cast<std::uint8_t>(Count - 1);
  std::memcpy(message + 4, Values, Count);
  int error = 0;
  // The bulk write's own error code is passed on to the caller.
  if (KvTarlokBulkWrite(Device, message, Count + 4, &error) == 0) {
    KvTarlokSetError(Error, error);
    return 0;
  }
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return 1;
}

int KvTarlokAtodReadRegs(KvTarlokDevice* Device, int FirstRegister, int Count, int* Values,
                         int* Error) {
  if (!RegisterArgumentsOk(FirstRegister, Count, Values, Error)) return 0;
  int error = 0;
  // Reads in groups of at most 8 registers. For example, Count 11 reads 8 registers (64 reply
  // bytes) and then 3 (24 bytes). Each group sends RREG, then the read-back request, then reads
  // the reply.
  for (int reg = FirstRegister, left = Count; left > 0;) {
    const int group = std::min(left, kAtodReadGroup);
    const int replyBytes = group * kBitPlaneBytes;
    if (Send(Device,
             {kKvTarlokOpAtodCommand, 2, static_cast<std::uint8_t>(kRregCommand | reg),
              static_cast<std::uint8_t>(group - 1)},
             &error) == 0 ||
        Send(Device,
             {kKvTarlokOpAtodReadBack, static_cast<std::uint8_t>(group),
              static_cast<std::uint8_t>(replyBytes)},
             &error) == 0) {
      KvTarlokSetError(Error, error);
      return 0;
    }
    std::uint8_t reply[kAtodReadGroup * kBitPlaneBytes];
    const int got = KvTarlokBulkRead(Device, reply, replyBytes, &error);
    // A transport error is reported before a short count is looked at.
    if (error != kKvTarlokErrNone) {
      KvTarlokSetError(Error, error);
      return 0;
    }
    if (got != replyBytes) {
      KvTarlokSetError(Error, kKvTarlokErrNoDataOnRead);
      return 0;
    }
    // Eight bit-plane bytes per register give one byte per converter; the
    // register of converter k goes into byte k of the element.
    const unsigned char* cursor = reply;
    for (int k = 0; k < group; ++k) {
      unsigned char bytes[4];
      KvDatDecodeWord(&cursor, bytes);
      // Bytes are combined low first. For example, converter bytes 01 02 03 04 give 0x04030201.
      Values[reg - FirstRegister + k] = static_cast<int>(
          static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
          static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
    }
    reg += group;
    left -= group;
  }
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return 1;
}

int KvTarlokAtodBusy(KvTarlokDevice* Device, int* Busy, int* Error) {
  // Busy stays -1 unless a full one-byte reply arrives.
  int busy = -1;
  int error = 0;
  std::uint8_t reply = 0;
  if (SendOpcode(Device, kKvTarlokOpAtodBusy, &error)) {
    const int got = KvTarlokBulkRead(Device, &reply, 1, &error);
    // A reply without its byte is a failed read, never a success.
    if (error == kKvTarlokErrNone && got != 1) error = kKvTarlokErrReadResults;
    if (error == kKvTarlokErrNone) busy = reply;
  }
  if (Busy != nullptr) *Busy = busy;
  KvTarlokSetError(Error, error);
  return error == kKvTarlokErrNone;
}

int KvTarlokAtodCalibrate(KvTarlokDevice* Device, int Command, int PollLimit, int* Error) {
  // Only converter commands 0xF0 to 0xF4 inclusive are accepted.
  if (Command < kKvTarlokAtodSelfCal || Command > kKvTarlokAtodSysGCal) {
    KvTarlokSetError(Error, kKvTarlokErrInvalidParameter);
    return 0;
  }
  int error = 0;
  if (Send(Device, {kKvTarlokOpAtodCommand, 1, static_cast<std::uint8_t>(Command)}, &error) == 0) {
    KvTarlokSetError(Error, error);
    return 0;
  }
  // No pause between polls; the poll that exceeds the limit is sent, but
  // its answer is not looked at.
  for (int polls = 1;; ++polls) {
    // With PollLimit 3, polls 1 to 3 are judged and poll 4 ends with kKvTarlokErrBadCalibration.
    // Any busy value other than 1 ends the wait as success.
    int busy = -1;
    const int ok = KvTarlokAtodBusy(Device, &busy, &error);
    if (polls > PollLimit) {
      KvTarlokSetError(Error, kKvTarlokErrBadCalibration);
      return 0;
    }
    if (!ok) {
      KvTarlokSetError(Error, error);
      return 0;
    }
    if (busy != 1) break;
  }
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return 1;
}

int KvTarlokSendTimeStamp(KvTarlokDevice* Device, int* Error) {
  // The zeroed buffer and strnlen keep the length within the buffer even if the text is not
  // terminated.
  char text[kTimeStampTextSize] = {};
  int error = 0;
  if (!KvTarlokPcTimeZda(text, sizeof text, &error)) {
    KvTarlokSetError(Error, error);
    return 0;
  }
  const std::size_t length = strnlen(text, sizeof text);
  // Text longer than 53 bytes is refused, not cut, so the message never exceeds 55 bytes.
  if (length > static_cast<std::size_t>(kKvTarlokTimeStampMax)) {
    KvTarlokSetError(Error, kKvTarlokErrWriteTooBig);
    return 0;
  }
  std::uint8_t message[2 + kKvTarlokTimeStampMax];
  message[0] = kKvTarlokOpTimeStamp;
  message[1] = static_cast<std::uint8_t>(length);
  std::memcpy(message + 2, text, length);
  if (KvTarlokBulkWrite(Device, message, static_cast<int>(length) + 2, &error) == 0) {
    KvTarlokSetError(Error, error);
    return 0;
  }
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return 1;
}

// Uses 62-byte chunks and returns the data bytes without the chunk headers.
int KvTarlokCommandWrite(KvTarlokDevice* Device, const void* Data, int Length, int Opcode,
                         int* Error) {
  if (!RecordUsable(Device, Error)) return 0;
  return WriteChunked(Device, Data, Length, static_cast<std::uint8_t>(Opcode), kChunkMax,
                      kKvTarlokErrSendCommand, false, Error);
}

// Unlike the generic write, this one does not check the handle.
int KvTarlokCommand1CWrite(KvTarlokDevice* Device, const void* Data, int Length, int* Error) {
  return WriteChunked(Device, Data, Length, kKvTarlokOp1CWrite, kChunkMax, kKvTarlokErrWriteFailed,
                      false, Error);
}

int KvTarlokCommand22Write(KvTarlokDevice* Device, const void* Data, int Length, int* Error) {
  return WriteChunked(Device, Data, Length, kKvTarlokOp22Write, kChunk22Max,
                      kKvTarlokErrWriteFailed, true, Error);
}

// For example, Count 100 asks for 64 bytes and then 36. If the second reply brings only 20, it
// returns 84 and zeroes bytes 84 to 99. A failed request still yields the data but sets
// kKvTarlokErrSendCommand.
int KvTarlokCommandRead(KvTarlokDevice* Device, void* Buffer, int Count, int Opcode, int* Error) {
  if (!RecordUsable(Device, Error)) return 0;
  if (Buffer == nullptr || Count < 0) {
    KvTarlokSetError(Error, kKvTarlokErrInvalidParameter);
    return 0;
  }
  std::uint8_t* out = static_cast<std::uint8_t*>(Buffer);
  bool requestFailed = false;
  int received = 0;
  while (received < Count) {
    const int n = std::min(Count - received, kReplyStepMax);
    // A request that did not go out is remembered; its reply is still read.
    if (Send(Device, {static_cast<std::uint8_t>(Opcode), static_cast<std::uint8_t>(n)}, nullptr) !=
        2) {
      requestFailed = true;
    }
    int error = 0;
    const int got = KvTarlokBulkRead(Device, out + received, n, &error);
    if (error != kKvTarlokErrNone) {
      KvTarlokSetError(Error, error);
      return 0;
    }
    received += got;
    // A short reply ends the read without an error; the remaining bytes are zeroed below.
    if (got < n) break;
  }
  std::memset(out + received, 0, Count - received);
  KvTarlokSetError(Error, requestFailed ? kKvTarlokErrSendCommand : kKvTarlokErrNone);
  return received;
}

int KvTarlokCommand24Read(KvTarlokDevice* Device, void* Buffer, int Count, int* Error) {
  // The size limit is checked before the null and negative checks, so an oversized count reports
  // kKvTarlokErrReadTooBig even with a null buffer.
  if (Count > kReplyStepMax) {
    KvTarlokSetError(Error, kKvTarlokErrReadTooBig);
    return 0;
  }
  if (Buffer == nullptr || Count < 0) {
    KvTarlokSetError(Error, kKvTarlokErrInvalidParameter);
    return 0;
  }
  if (Count == 0) {
    KvTarlokSetError(Error, kKvTarlokErrNone);
    return 0;
  }
  const bool requestFailed =
      Send(Device, {kKvTarlokOp24Read, static_cast<std::uint8_t>(Count)}, nullptr) != 2;
  std::uint8_t reply[kReplyStepMax];
  int error = 0;
  const int got = KvTarlokBulkRead(Device, reply, Count, &error);
  if (error != kKvTarlokErrNone) {
    KvTarlokSetError(Error, error);
    // On a transport error the caller's buffer is neither filled nor zeroed, though the bytes
    // received are still returned.
    return got;
  }
  std::uint8_t* out = static_cast<std::uint8_t*>(Buffer);
  std::memcpy(out, reply, got);
  std::memset(out + got, 0, Count - got);
  KvTarlokSetError(Error, requestFailed ? kKvTarlokErrSendCommand : kKvTarlokErrNone);
  return got;
}

int KvTarlokDramRead(KvTarlokDevice* Device, void* Buffer, int Bytes, int* Error) {
  if (Bytes == 0) {
    KvTarlokSetError(Error, kKvTarlokErrNone);
    return 0;
  }
  if (Buffer == nullptr || Bytes < 0) {
    KvTarlokSetError(Error, kKvTarlokErrInvalidParameter);
    return 0;
  }
  std::uint8_t* out = static_cast<std::uint8_t*>(Buffer);
  // For example, 20000 bytes is 312 blocks and 32 bytes. The first request takes 255 blocks plus
  // 64 bytes (16384), and the second takes 56 blocks plus 32 bytes (3616).
  int blocks = Bytes / kDramBlock;
  int remainder = Bytes % kDramBlock;
  int received = 0;
  while (blocks > 0 || remainder > 0) {
    std::uint8_t askBlocks, askRemainder;
    if (blocks > kDramBlocksPerRequest) {
      // 255 blocks and a 64-byte remainder: 256 blocks in one request.
      askBlocks = kDramBlocksPerRequest;
      askRemainder = kDramBlock;
      blocks -= kDramBlocksPerRequest + 1;
    } else {
      askBlocks = static_cast<std::uint8_t>(blocks);
      askRemainder = static_cast<std::uint8_t>(remainder);
      blocks = 0;
      remainder = 0;
    }
    const int ask = askBlocks * kDramBlock + askRemainder;
    if (Send(Device, {kKvTarlokOpDramRead, askBlocks, askRemainder}, nullptr) != 3) {
      KvTarlokSetError(Error, kKvTarlokErrDramReadNotSent);
      // Both failures return the bytes received so far, so a partial count can come with an error.
      return received;
    }
    int error = 0;
    const int got = KvTarlokBulkRead(Device, out + received, ask, &error);
    if (error != kKvTarlokErrNone) {
      KvTarlokSetError(Error, kKvTarlokErrDramReadNoResults);
      return received;
    }
    received += got;
    // A short reply ends the loop and still reports success.
    if (got < ask) break;
  }
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return received;
}

int KvTarlokCommand1A(KvTarlokDevice* Device) {
  const bool sent = SendOpcode(Device, kKvTarlokOp1A, nullptr);
  // The data library's sanity state is reset whether or not the opcode went out.
  KvDatResetSanity(1, 0);
  return sent;
}

int KvTarlokCommand20(KvTarlokDevice* Device, int* Error) {
  if (!RecordUsable(Device, Error)) return 0;
  if (!SendOpcode(Device, kKvTarlokOp20, nullptr)) {
    KvTarlokSetError(Error, kKvTarlokErrSendCommand);
    return 0;
  }
  KvTarlokSetError(Error, kKvTarlokErrNone);
  return 1;
}

int KvTarlokCommand2CRead(KvTarlokDevice* Device, int* Value) {
  // The send result is ignored; the reply is read regardless.
  SendOpcode(Device, kKvTarlokOp2CRead, nullptr);
  std::uint8_t reply[2] = {0, 0};
  if (KvTarlokBulkRead(Device, reply, 2, nullptr) == 2 && Value != nullptr)
    *Value = reply[0] + 256 * reply[1];
  // Records the OS last error for the caller; the return value is always 0.
  KvTarlokLastOsError = static_cast<std::int32_t>(OsGetLastError());
  return 0;
}

int KvTarlokHelperFixedTwo(int Unused, int* Value) {
  (void)Unused;
  // Always writes 2 when Value is given and always returns 1.
  if (Value != nullptr) *Value = 2;
  return 1;
}

int KvTarlokHelperStubZero() { return 0; }
