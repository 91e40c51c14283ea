// Buffer sizing and allocation: the derived sizes of one buffer and the
// arrays that hold it.
#include "core/wavix_buffers.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "core/wavix_message.h"
#include "core/wavix_settings.h"
#include "data/kvdat_file.h"
#include "data/kvdat_names.h"

WavixBuffersStruct WavixBuffers;

namespace {

constexpr double kMinRate = 0.0001;

int Clamp(std::int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// trunc(x) as a 64-bit count, held within the range of an int64 (NaN gives 0).
std::int64_t Trunc(double x) {
  if (!(x == x)) return 0;
  constexpr double kLimit = 9.0e18;
  if (x > kLimit) return static_cast<std::int64_t>(kLimit);
  if (x < -kLimit) return -static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(x);
}

int ExtraPackets(int gpsModel) {
  switch (gpsModel) {
    case KVDAT_GPS_NONE: return 0;
    case KVDAT_GPS_PCTIME: return 2;
    case KVDAT_GPS_TRIMBLE: return 3;
    default: return 4;
  }
}

// Whether the board sends GPS serial text with the model: the receiver's
// sentences, or the PC time stamps the host sends. Its equipment readings
// come inside that text.
bool SendsSerialText(int gpsModel) {
  switch (gpsModel) {
    case KVDAT_GPS_TRIMBLE:
    case KVDAT_GPS_ONCORE:
    case KVDAT_GPS_PCTIME:
    case KVDAT_GPS_GARMIN: return true;
    default: return false;
  }
}

template <typename T>
void Release(T** p) {
  if (p && *p) {
    delete[] *p;
    *p = nullptr;
  }
}

// Allocates n value-initialised (for records: cleared) items into *p; false
// when memory runs out.
template <typename T>
bool Allocate(T** p, std::int64_t n) {
  *p = n >= 0 ? new (std::nothrow) T[static_cast<std::size_t>(n)]() : nullptr;
  return *p != nullptr;
}

int AllocationFailed(const char* text) {
  WavixSendMessage(2, 1, 1, text, WavixLayout.ModelString);
  return 0;
}

}  // namespace

int WavixComputeSizes() {
  WavixAcqStateStruct& a = WavixAcqState;
  const WavixSettingsStruct& s = WavixSettings;
  const double rate = s.TrueSamplingRate;
  const bool positive = rate > kMinRate;
  const std::int64_t nb = s.OutputFileNbuffers;

  const std::int64_t points = 2 * Trunc(rate * 0.25);
  a.ChBufPts = Clamp(points);
  const std::int64_t values = static_cast<std::int64_t>(WavixLayout.Channels) * a.ChBufPts;
  a.Nvalues = Clamp(values);
  const std::int64_t valueBytes = static_cast<std::int64_t>(a.BytesPerValue) * values;
  a.AcqBufBytes = Clamp(valueBytes);
  a.BufferTime = positive ? a.ChBufPts / rate : 0.0;
  a.Npackets = Clamp(a.ChBufPts / 2 + ExtraPackets(s.GpsModelName));
  a.NgpsValues = Clamp(2 * Trunc(a.BufferTime + 1.0));
  a.SerBufBytes = Clamp(static_cast<std::int64_t>(sizeof(TarlokSerialStruct)) * a.NgpsValues);
  // The product of three 32-bit counts can pass even 64 bits; as a double it
  // is exact wherever the result fits the field.
  const double kept = static_cast<double>(s.TriggerFilesToSave) * static_cast<double>(nb) * a.ChBufPts;
  a.TriggerTimeToSave = positive ? Clamp(Trunc(kept / rate)) : 0;
  a.PollMs = Clamp(Trunc(a.BufferTime * 200.0));
  // A finished file: the header area, an analog record of the buffer's
  // samples per buffer, the end record, and with serial text one serial and
  // one equipment record for each second the file spans (rounded).
  const std::int64_t seconds =
      positive && SendsSerialText(s.GpsModelName) ? Trunc(static_cast<double>(nb * a.ChBufPts) / rate + 0.5) : 0;
  const std::int64_t analogRecord = kKvDatTagSize + static_cast<std::int64_t>(kKvDatAnalogItem) * a.ChBufPts;
  const std::int64_t secondRecords = 2 * kKvDatTagSize + kKvDatSerialItem + kKvDatEquipItem;
  a.OutputFileSize = Clamp(kKvDatHeaderArea + nb * analogRecord + seconds * secondRecords + kKvDatTagSize);
  return 1;
}

int WavixAllocBuffers(TarlokPacket** packets, TarlokAnalogStruct** samples, int** values,
                      TarlokSerialStruct** serial, TarlokEquipStruct** equip) {
  if (!packets || !samples || !values || !serial || !equip) return 0;
  WavixFreeBuffers(packets, samples, values, serial, equip);
  const WavixAcqStateStruct& a = WavixAcqState;
  if (!Allocate(packets, a.Npackets)) return AllocationFailed("Unable to malloc %s usb packet array");
  if (!Allocate(samples, a.ChBufPts) || !Allocate(values, a.Nvalues))
    return AllocationFailed("Unable to malloc %s data structure and buffer");
  if (!Allocate(serial, a.NgpsValues)) return AllocationFailed("Unable to malloc GPS data structure and buffer");
  // The equipment array gets as many bytes as the serial array, of which only
  // its first NgpsValues records are used.
  const std::int64_t equipItems =
      (static_cast<std::int64_t>(a.SerBufBytes) + sizeof(TarlokEquipStruct) - 1) / sizeof(TarlokEquipStruct);
  if (!Allocate(equip, equipItems)) return AllocationFailed("Unable to malloc equipment data structure");
  for (int i = 0; i < a.NgpsValues; ++i) {
    KvDatSerialInit(&(*serial)[i]);
    KvDatEquipInit(&(*equip)[i]);
  }
  WavixAcqState.SerialKey = -1;
  return 1;
}

int WavixFreeBuffers(TarlokPacket** packets, TarlokAnalogStruct** samples, int** values,
                     TarlokSerialStruct** serial, TarlokEquipStruct** equip) {
  Release(packets);
  Release(samples);
  Release(values);
  Release(serial);
  Release(equip);
  return 1;
}
