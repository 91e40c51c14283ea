// The serial ring and the sentence reader on arbitrary serial text, fed whole
// and fed cut into pieces at points the input chooses: what comes out must
// not depend on where the status packets cut the stream.
//
// Input: the GPS model byte, the place in the ring where the text begins (two
// bytes, modulo the ring's size), the number of cuts (modulo 16) and each
// cut's place (two bytes each, modulo the text's length + 1), then the text,
// of which the first 6000 characters (a full ring) are used.
//
// Every sentence delivered is a whole one of the GPS model's list with its
// checksum right. Two readings are compared. Sentence by sentence, through
// PeekPackets: every sentence delivered (with its block) and every one
// dropped (with the key of its block), and what is left in the ring at the
// end. Record by record, through KvDatUsbSerialParseBuffer: every record
// written. A parse that fails (too many sentences in an event) ends the
// reading; the run then ends, so both readings must fail the same way, and
// the records the failing pass wrote are not reported, so one reading's
// records must begin the other's.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "data/kvdat_nmea_stream.h"
#include "data/kvdat_process.h"
#include "fuzz/fuzz_input.h"

namespace {

using tarlok_fuzz::Input;

void Restart(int gpsModel, int start) {
  tarlok_fuzz::StartStream(gpsModel);
  SerialBuffer.ReadIndex = SerialBuffer.WriteIndex = start;
}

// A delivered sentence: '$', the listed id, text without '$' or '*', '*',
// the checksum of id and text in upper-case hex, CR LF.
void CheckSentence(const char* line, int len, int index) {
  TARLOK_FUZZ_CHECK(len >= 11 && len < kTarlokSerialSlotSize && line[len] == '\0');
  TARLOK_FUZZ_CHECK(line[0] == '$' && line[len - 2] == '\r' && line[len - 1] == '\n');
  TARLOK_FUZZ_CHECK(index >= 0 && index < kNmeaListSize && NmeaSentenceList[index] != nullptr);
  TARLOK_FUZZ_CHECK(std::memcmp(line + 1, NmeaSentenceList[index], 5) == 0);
  const int star = len - 5;
  unsigned x = 0;
  for (int i = 1; i < star; ++i) {
    TARLOK_FUZZ_CHECK(line[i] != '$' && line[i] != '*');
    x ^= static_cast<unsigned char>(line[i]);
  }
  char sum[3];
  std::snprintf(sum, sizeof sum, "%02X", x);
  TARLOK_FUZZ_CHECK(line[star] == '*' && line[star + 1] == sum[0] && line[star + 2] == sum[1]);
}

void Put(const std::string& piece) {
  for (char c : piece) KvDatSerialBufferPut(c);
}

std::string Describe(const TarlokEquipStruct& e) {
  return std::to_string(e.Nitems) + "," + std::to_string(e.PpsEventNum) + "," +
         std::to_string(e.VoltageGood) + "," + std::to_string(e.RawTemp) + "," +
         std::to_string(e.DramFlags) + "," + std::to_string(e.Item6) + "," +
         std::to_string(e.Item7);
}

// Every sentence delivered or dropped, piece by piece, then the ring's rest.
std::string Sentences(const std::vector<std::string>& pieces, int gpsModel, int start) {
  Restart(gpsModel, start);
  std::string out;
  for (const std::string& piece : pieces) {
    Put(piece);
    for (;;) {
      char line[kTarlokSerialSlotSize];
      int index = 0, len = 0, key = -1, haveEquip = 0;
      TarlokEquipStruct block;
      const int result =
          PeekPackets(kTarlokSerialSlotSize, line, &index, &len, &key, &haveEquip, &block);
      if (result == kPeekDelivered) {
        CheckSentence(line, len, index);
        TARLOK_FUZZ_CHECK(haveEquip == (key != -1 ? 1 : 0));
        out += "sentence " + std::to_string(index) + " key " + std::to_string(key);
        if (haveEquip) out += " block " + Describe(block);
        out += ": " + std::string(line, static_cast<std::size_t>(len)) + "\n";
      } else if (KvDatPeekDropped(&key, &block)) {
        out += "dropped, key " + std::to_string(key);
        if (key != -1) out += " block " + Describe(block);
        out += "\n";
      } else {
        break;
      }
    }
  }
  out += "left:";
  for (char c; KvDatSerialReadChar(&c);) out += c;
  return out;
}

struct Parsed {
  std::vector<std::string> records;
  int error = 0;
};

// Every record the parse writes, piece by piece, until one fails.
Parsed Records(const std::vector<std::string>& pieces, int gpsModel, int start) {
  Restart(gpsModel, start);
  Parsed parsed;
  TarlokSerialStruct serial[4];
  TarlokEquipStruct equip[4];
  for (const std::string& piece : pieces) {
    Put(piece);
    for (int n = 1; n > 0;) {
      int error = -1, nEquip = -1;
      n = KvDatUsbSerialParseBuffer(nullptr, serial, 4, nullptr, equip, 4, &nEquip, &error);
      TARLOK_FUZZ_CHECK(n >= 0 && n <= 4 && nEquip == n);
      if (error != 0) {
        TARLOK_FUZZ_CHECK(n == 0);
        parsed.error = error;
        return parsed;
      }
      for (int r = 0; r < n; ++r) {
        std::string record = "event " + std::to_string(serial[r].PpsEventNum) + " block " +
                             Describe(equip[r]) + ":";
        TARLOK_FUZZ_CHECK(serial[r].NmeaCount >= 0 && serial[r].NmeaCount <= kTarlokSerialSlots);
        for (int m = 0; m < serial[r].NmeaCount; ++m) {
          const char* slot = serial[r].Msg[m];
          record += " " + std::string(slot, strnlen(slot, kTarlokSerialSlotSize));
        }
        parsed.records.push_back(record);
      }
    }
  }
  return parsed;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int gpsModel = tarlok_fuzz::GpsModel(in.Byte());
  const int start = static_cast<int>(in.Word() % kSerialBufferSize);
  const int ncuts = in.Byte() % 16;
  std::vector<unsigned> cuts;
  for (int k = 0; k < ncuts; ++k) cuts.push_back(in.Word());
  const std::size_t length = std::min<std::size_t>(in.RestSize(), kSerialBufferSize);
  const std::string text(reinterpret_cast<const char*>(in.Rest()), length);
  for (unsigned& cut : cuts) cut %= static_cast<unsigned>(length + 1);
  std::sort(cuts.begin(), cuts.end());

  const std::vector<std::string> whole = {text};
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (unsigned cut : cuts) {
    pieces.push_back(text.substr(from, cut - from));
    from = cut;
  }
  pieces.push_back(text.substr(from));

  TARLOK_FUZZ_CHECK(Sentences(whole, gpsModel, start) == Sentences(pieces, gpsModel, start));
  const Parsed a = Records(whole, gpsModel, start);
  const Parsed b = Records(pieces, gpsModel, start);
  TARLOK_FUZZ_CHECK(a.error == b.error);
  if (a.error == 0) TARLOK_FUZZ_CHECK(a.records == b.records);
  else TARLOK_FUZZ_CHECK(tarlok_fuzz::OneBeginsTheOther(a.records, b.records));
  return 0;
}
