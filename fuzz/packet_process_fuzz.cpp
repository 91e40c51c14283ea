// KvDatUsbPacketProcess on arbitrary packet blocks, polled as the acquisition
// run polls it: each call gets the packets not yet converted (a poll's worth
// at most) and the room left in the sample buffer; a full buffer makes room
// for the next, and a nonzero error ends the run.
//
// Input: a flags byte (bit 0: the sequence check; the byte / 2 gives the GPS
// model), the sample buffer's room in pairs of samples, the record room
// (serial records in the low nibble, equipment records in the high one),
// packets per poll (0: all), then the packets, 64 bytes each (a partial one
// at the end is left out).
//
// Besides surviving, each call keeps every count within its room and its
// packets, writes the samples of the data packets it handled in order, and
// writes records of at most seven terminated sentences, each serial record
// with the equipment record of its event. The stream polled a packet at a
// time gives the same records, as far as both runs get.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/kvdat_process.h"
#include "fuzz/fuzz_input.h"

namespace {

using tarlok_fuzz::Input;

// The data packets among the first n.
int DataPackets(const unsigned char* packets, int n) {
  int data = 0;
  for (int p = 0; p < n; ++p) data += (packets[64 * p] & 0xF0) == kKvDatPacketData;
  return data;
}

void CheckSamples(const unsigned char* packets, int handled, const TarlokAnalogStruct* samples,
                  int n) {
  int sample = 0;
  for (int p = 0; p < handled && sample < n; ++p) {
    const unsigned char* packet = packets + 64 * p;
    if ((packet[0] & 0xF0) != kKvDatPacketData) continue;
    for (int h = 0; h < 2; ++h, ++sample) {
      const unsigned char* half = packet + 32 * h;
      const TarlokAnalogStruct& s = samples[sample];
      TARLOK_FUZZ_CHECK(s.Sanity == (half[0] & 0x0F));
      TARLOK_FUZZ_CHECK(s.Toggle == half[1] && s.Digital == half[2] && s.GGA == half[3]);
      int channels[kTarlokChannels];
      KvDatDecodeAnalog(half + 8, channels);
      TARLOK_FUZZ_CHECK(std::memcmp(channels, s.Channel, sizeof channels) == 0);
    }
  }
  TARLOK_FUZZ_CHECK(sample == n);
}

void CheckRecord(const TarlokSerialStruct& serial, const TarlokEquipStruct& equip) {
  TARLOK_FUZZ_CHECK(serial.ValidFields == 4);
  TARLOK_FUZZ_CHECK(serial.NmeaCount >= 0 && serial.NmeaCount <= kTarlokSerialSlots);
  for (int m = 0; m < serial.NmeaCount; ++m) {
    TARLOK_FUZZ_CHECK(serial.Msg[m][0] == '$');
    TARLOK_FUZZ_CHECK(std::memchr(serial.Msg[m], '\0', kTarlokSerialSlotSize) != nullptr);
  }
  for (char c : serial.Padding) TARLOK_FUZZ_CHECK(c == 0);
  TARLOK_FUZZ_CHECK(serial.PpsEventNum >= 0 && (serial.PpsEventNum & 0xFF) == equip.PpsEventNum);
}

struct Settings {
  int check, bufferRoom, maxSerial, maxEquip;
};

struct Outcome {
  std::vector<std::string> records;
  int error = 0;
};

std::string Describe(const TarlokSerialStruct& serial, const TarlokEquipStruct& equip) {
  std::string out = "event " + std::to_string(serial.PpsEventNum) + " items " +
                    std::to_string(equip.Nitems) + " " + std::to_string(equip.VoltageGood) + " " +
                    std::to_string(equip.RawTemp) + " " + std::to_string(equip.DramFlags) + ":";
  for (int m = 0; m < serial.NmeaCount; ++m)
    out += " " + std::string(serial.Msg[m], strnlen(serial.Msg[m], kTarlokSerialSlotSize));
  return out;
}

// A run of the stream from the board start, polled poll packets at a time
// (0: all at once); its records, until the first error.
Outcome Run(const std::vector<unsigned char>& packets, int gpsModel, const Settings& s,
            unsigned poll) {
  tarlok_fuzz::StartStream(gpsModel);
  Outcome outcome;
  const auto total = static_cast<unsigned>(packets.size() / 64);
  // Every array ends where the room passed ends, so that every overrun is
  // seen: the sample buffer is filled from its end's side (the room left is
  // what lies behind the samples held), each call's packets are a copy.
  const std::unique_ptr<TarlokAnalogStruct[]> buffer(new TarlokAnalogStruct[s.bufferRoom]);
  const std::unique_ptr<TarlokSerialStruct[]> serial(new TarlokSerialStruct[s.maxSerial]);
  const std::unique_ptr<TarlokEquipStruct[]> equip(new TarlokEquipStruct[s.maxEquip]);
  unsigned converted = 0;
  int held = 0;  // samples in the buffer being filled
  while (converted < total) {
    const unsigned count = std::min(poll != 0 ? poll : total, total - converted);
    const std::vector<unsigned char> block(packets.begin() + 64 * std::size_t{converted},
                                           packets.begin() + 64 * std::size_t{converted + count});
    const int room = s.bufferRoom - held;
    TarlokAnalogStruct* samples = buffer.get() + held;
    int key = 7;
    int nAnalog = -1, nSerial = -1, nEquip = -1, processed = -1, nData = -1, nStatus = -1;
    int error = -1;
    const int ret = KvDatUsbPacketProcess(block.data(), count, s.check, &key, samples, room,
                                          &nAnalog, serial.get(), s.maxSerial, &nSerial,
                                          equip.get(), s.maxEquip, &nEquip, &processed, &nData,
                                          &nStatus, &error);
    TARLOK_FUZZ_CHECK(key == 7);
    TARLOK_FUZZ_CHECK(ret == nAnalog);
    TARLOK_FUZZ_CHECK(nAnalog >= 0 && nAnalog <= (room & ~1) && nAnalog % 2 == 0);
    TARLOK_FUZZ_CHECK(processed >= 0 && static_cast<unsigned>(processed) <= count);
    TARLOK_FUZZ_CHECK(nData == DataPackets(block.data(), processed));
    TARLOK_FUZZ_CHECK(nStatus >= 0 && nData + nStatus <= processed + 1);
    // A failing data packet (wrong sequence, a half of another type) takes
    // every sample of the call with it.
    if (error == 0) TARLOK_FUZZ_CHECK(nAnalog == 2 * nData);
    if (error == 17 || error == 30) TARLOK_FUZZ_CHECK(nAnalog == 0);
    CheckSamples(block.data(), processed, samples, nAnalog);
    TARLOK_FUZZ_CHECK(nSerial == nEquip && nSerial >= 0);
    TARLOK_FUZZ_CHECK(nSerial <= std::min({4, s.maxSerial, s.maxEquip}));
    for (int r = 0; r < nSerial; ++r) {
      CheckRecord(serial[r], equip[r]);
      outcome.records.push_back(Describe(serial[r], equip[r]));
    }

    if (error != 0) {
      outcome.error = error;
      break;
    }
    // Only a buffer without room leaves a poll that handles nothing.
    if (processed == 0) {
      TARLOK_FUZZ_CHECK(room == 0);
      break;
    }
    converted += static_cast<unsigned>(processed);
    held += nAnalog;
    if (held >= s.bufferRoom) held = 0;  // the buffer is complete: the next one begins
  }
  return outcome;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int flags = in.Byte();
  Settings s;
  s.check = flags & 1;
  s.bufferRoom = 2 * in.Byte();
  const int recordRoom = in.Byte();
  s.maxSerial = recordRoom & 0x0F;
  s.maxEquip = recordRoom >> 4;
  const unsigned poll = in.Byte();
  const std::size_t total = in.RestSize() / 64;
  const std::vector<unsigned char> packets(in.Rest(), in.Rest() + 64 * total);
  const int gpsModel = tarlok_fuzz::GpsModel(static_cast<std::uint8_t>(flags >> 1));

  // Where the polls cut the stream changes nothing but how far a run gets
  // before it fails or the stream ends with sentences still in the ring.
  const Outcome a = Run(packets, gpsModel, s, poll);
  if (poll == 1) return 0;
  const Outcome b = Run(packets, gpsModel, s, 1);
  TARLOK_FUZZ_CHECK(tarlok_fuzz::OneBeginsTheOther(a.records, b.records));
  return 0;
}
