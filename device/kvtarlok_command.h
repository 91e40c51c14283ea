// Board command protocol: every command message the library sends to a board
// whose firmware runs.
//
// A command is one message on the command pipe, its first byte the opcode and
// the bytes after it its arguments; a command that answers is followed at
// once by the read of its reply on the reply pipe. This module holds the
// opcodes, the 8-byte status reply, the user-configuration byte, the output
// byte with the digital outputs and the LED, the converter pass-through
// commands, the PC time stamp and the generic data commands.
#pragma once

#include <cstdint>

#include "device/kvtarlok_driver.h"

// Opcodes of the command messages.
enum KvTarlokOpcode : std::uint8_t {
  kKvTarlokOpReadStatus = 0x02,
  kKvTarlokOpBoardReset = 0x04,
  kKvTarlokOpConfigUserCfgGps = 0x06,
  kKvTarlokOpOutputByte = 0x08,
  kKvTarlokOpResetAtod = 0x0E,
  kKvTarlokOpAtodCommand = 0x10,
  kKvTarlokOpAtodReadBack = 0x12,
  kKvTarlokOpStart = 0x14,
  kKvTarlokOpStop = 0x16,
  kKvTarlokOpAtodBusy = 0x18,
  kKvTarlokOp1A = 0x1A,
  kKvTarlokOp1CWrite = 0x1C,
  kKvTarlokOpDramRead = 0x1E,
  kKvTarlokOp20 = 0x20,
  kKvTarlokOp22Write = 0x22,
  kKvTarlokOp24Read = 0x24,
  kKvTarlokOpTimeStamp = 0x2A,
  kKvTarlokOp2CRead = 0x2C,
};

// Bytes of the status reply.
inline constexpr int kKvTarlokStatusBytes = 8;
// Registers of one converter, and the converters' own commands used here.
inline constexpr int kKvTarlokAtodRegisterCount = 11;
inline constexpr int kKvTarlokAtodSelfCal = 0xF0;
inline constexpr int kKvTarlokAtodSysGCal = 0xF4;
// Longest time-stamp text that one message carries.
inline constexpr int kKvTarlokTimeStampMax = 53;

// The output byte: bits 0-3 digital outputs, bit 4 the LED, bit 5 a second
// output flag. One byte for the whole library; it persists across opens.
extern std::uint8_t KvTarlokOutputByte;

// Builds the user-configuration byte from seven flags (each counts only when
// it is 1; the sixth is ignored). Always 1.
int KvTarlokHelperMakeUserCfg(int NmeaTxIdleLow, int NmeaRxIdleLow, int PpsLedProgrammed,
                              int PpsIdleHigh, int AdrdyOn, int Unused, int TriggerIdleHigh,
                              int* Byte);
// The three letters after "GP" of the sentence into which the board puts its
// PPS block, the first of that id after each PPS: "RMC" for Garmin (4), "ZDA"
// for PcTime (3) and TCXO (5), whose sentences are the PC's time stamps, and
// "GGA" for the other models.
const char* KvTarlokBlockSentence(int GpsModel);
// Sends the user-configuration byte with the GPS model's time source and its
// block sentence; leaves the error untouched on success.
int KvTarlokConfigUserCfgGps(KvTarlokDevice* Device, int UserCfgByte, int GpsModel, int* Error);

int KvTarlokReadStatus(KvTarlokDevice* Device, int Status[kKvTarlokStatusBytes]);
int KvTarlokGetDigitalInputs(KvTarlokDevice* Device, int* Lines);
int KvTarlokSetDigitalOutputs(KvTarlokDevice* Device, int Value);
int KvTarlokSetOutputFlags(KvTarlokDevice* Device, int LedFlag, int Bit5Flag);
int KvTarlokGetDramFlags(KvTarlokDevice* Device, int* EM, int* PF, int* OV);
int KvTarlokOverflow(KvTarlokDevice* Device);
int KvTarlokDramFlagEM(KvTarlokDevice* Device);
int KvTarlokDramFlagPF(KvTarlokDevice* Device);
int KvTarlokStatusByte0(KvTarlokDevice* Device, int* Value);

int KvTarlokResetAtod(KvTarlokDevice* Device, int* Error);
// Writes Count registers from FirstRegister (WREG); registers 0 to 10 only.
int KvTarlokAtodWriteRegs(KvTarlokDevice* Device, int FirstRegister, int Count,
                          const unsigned char* Values, int* Error);
// Reads Count registers from FirstRegister (RREG); each element holds the
// register of converters 0 to 3 in its bytes 0 to 3.
int KvTarlokAtodReadRegs(KvTarlokDevice* Device, int FirstRegister, int Count, int* Values,
                         int* Error);
int KvTarlokAtodBusy(KvTarlokDevice* Device, int* Busy, int* Error);
int KvTarlokAtodCalibrate(KvTarlokDevice* Device, int Command, int PollLimit, int* Error);

// Sends the PC time stamp ("$GPZDA" from the PC clock).
int KvTarlokSendTimeStamp(KvTarlokDevice* Device, int* Error);

int KvTarlokCommandWrite(KvTarlokDevice* Device, const void* Data, int Length, int Opcode,
                         int* Error);
int KvTarlokCommandRead(KvTarlokDevice* Device, void* Buffer, int Count, int Opcode, int* Error);
int KvTarlokCommand1A(KvTarlokDevice* Device);
int KvTarlokCommand1CWrite(KvTarlokDevice* Device, const void* Data, int Length, int* Error);
int KvTarlokDramRead(KvTarlokDevice* Device, void* Buffer, int Bytes, int* Error);
int KvTarlokCommand20(KvTarlokDevice* Device, int* Error);
int KvTarlokCommand22Write(KvTarlokDevice* Device, const void* Data, int Length, int* Error);
int KvTarlokCommand24Read(KvTarlokDevice* Device, void* Buffer, int Count, int* Error);
int KvTarlokCommand2CRead(KvTarlokDevice* Device, int* Value);
int KvTarlokHelperFixedTwo(int Unused, int* Value);
int KvTarlokHelperStubZero();
