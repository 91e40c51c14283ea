// Makes the seeds of the fuzz targets from the test fixtures, at build time.
//
// The packet targets get what a simulated board sends in eight seconds at its
// lowest rate: with each receiver's made-up sentences, replaying each capture
// of tests/fixtures/nmea, and with the board's stream and receiver faults. The
// serial-text target gets the characters of those streams' status packets, the
// NMEA target the captures' sentences seven at a time, the data-file target the
// fixture of tests/fixtures/kvdat and the same file with a header of the older
// parallel-port family, the settings target the default settings file and a
// short file of the other items' forms. Each seed begins with its target's parameter bytes
// (see the target's source).
//
// Usage: tarlok_fuzz_seeds FIXTURES-DIR OUT-DIR (OUT-DIR/TARGET/NAME files).
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/wavix_ini_writer.h"
#include "core/wavix_startup.h"
#include "data/kvdat_file.h"
#include "device/kvtarlok_board.h"
#include "device/kvtarlok_read.h"
#include "platform/clock.h"
#include "sim/board_config.h"
#include "sim/bus.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr double kLowestRate = 15 / 0.768;  // 19.53125 samples per second
constexpr int kTarl04 = 20;

std::string gOut;

bool Save(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = gOut + "/" + target;
  mkdir(gOut.c_str(), 0777);
  mkdir(dir.c_str(), 0777);
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Bytes Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int GpsModelOf(sim::Receiver r) {
  switch (r) {
    case sim::Receiver::Trimble: return 1;
    case sim::Receiver::Oncore: return 2;
    default: return 4;
  }
}

// The packets a board so configured sends in its first eight seconds, read in
// polls of a quarter second under a virtual clock.
Bytes Stream(const sim::BoardConfig& config) {
  pl::VirtualClock clock(1625402118.0);
  pl::InstallClock(&clock);
  Bytes packets;
  {
    sim::ScopedBus bus;
    bus->AddBoard(config);
    int error = -1;
    KvTarlokDevice* device =
        KvTarlokOpen("KvTarlok0", kTarl04, GpsModelOf(config.receiver), 0, kLowestRate, nullptr, &error);
    if (device != nullptr && KvTarlokStart(device, &error) == 1) {
      const double end = clock.Now() + 8.0;
      std::vector<unsigned char> buffer(kKvTarlokPacketBytes * kKvTarlokPacketsPerRead);
      while (clock.Now() < end) {
        clock.Advance(0.25);
        unsigned long got = 0;
        do {
          KvTarlokGetDataAsPackets(device, buffer.data(), kKvTarlokPacketsPerRead, &got, &error);
          packets.insert(packets.end(), buffer.begin(),
                         buffer.begin() + static_cast<long>(got * kKvTarlokPacketBytes));
        } while (got == kKvTarlokPacketsPerRead);
      }
      KvTarlokStop(device, &error);
    }
    KvTarlokClose(device);
  }
  pl::InstallClock(nullptr);
  return packets;
}

// The serial text of a stream's status packets.
Bytes SerialText(const Bytes& packets) {
  Bytes text;
  for (std::size_t p = 0; p + kKvTarlokPacketBytes <= packets.size(); p += kKvTarlokPacketBytes) {
    if ((packets[p] & 0xF0) == 0x10) text.insert(text.end(), &packets[p + 1], &packets[p + 64]);
  }
  return text;
}

Bytes Concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

bool StreamSeeds(const std::string& name, const sim::BoardConfig& config) {
  const Bytes packets = Stream(config);
  if (packets.empty()) {
    std::fprintf(stderr, "tarlok_fuzz_seeds: no packets from the board of %s\n", name.c_str());
    return false;
  }
  const auto gps = static_cast<unsigned char>(GpsModelOf(config.receiver));
  Bytes text = SerialText(packets);
  if (text.size() > 2000) text.resize(2000);  // two seconds or so: the target runs faster
  // Sequence check on, 40 samples a buffer, four records of room, 16 packets
  // a poll; points asked for, the lowest rate, 16 packets a call, room for
  // all; the ring's wrap near the start, three cuts.
  return Save("packet_process", name, Concat({static_cast<unsigned char>(1 | gps << 1), 20, 0x44, 16}, packets)) &&
         Save("tsconvert", name, Concat({static_cast<unsigned char>(0x80 | gps), 0, 16, 255}, packets)) &&
         Save("serial_stream", name, Concat({gps, 0x17, 0x66, 3, 0, 100, 1, 0, 2, 0}, text));
}

// The sentences of a capture, seven lines a seed.
bool SentenceSeeds(const std::string& name, const std::string& path, unsigned char gps) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '$') lines.push_back(line + "\r\n");
  }
  bool ok = !lines.empty();
  for (std::size_t first = 0, k = 0; first < lines.size() && k < 8; first += 7, ++k) {
    Bytes seed = {gps, 31, 3};
    for (std::size_t i = first; i < first + 7 && i < lines.size(); ++i)
      seed.insert(seed.end(), lines[i].begin(), lines[i].end());
    ok = Save("nmea", name + "-" + std::to_string(k), seed) && ok;
  }
  return ok;
}

bool DataFileSeeds(const std::string& fixtures) {
  const Bytes file = Load(fixtures + "/kvdat/single-tarl04-two-buffers.dat");
  if (file.size() < sizeof(KvDatHeader)) return false;
  Bytes old = file;
  KvDatHeader header;
  std::memcpy(&header, old.data(), sizeof header);
  header.Version = 105;
  std::memset(header.FamilyId, 0, sizeof header.FamilyId);
  std::strcpy(header.FamilyId, "KV Pelkan");
  header.Ncolumns = 11;
  std::memcpy(old.data(), &header, sizeof header);
  return Save("data_file", "single-tarl04-two-buffers.dat", file) &&
         Save("data_file", "older-header.dat", old);
}

bool SettingsSeeds() {
  WavixInitLimits(800, 640, ".");
  mkdir(gOut.c_str(), 0777);
  mkdir((gOut + "/settings").c_str(), 0777);
  const std::string text =
      "AtodModelName = TARL08 SamplingRate = 100 DisplayNbits = 16 GpsModelName = Garmin\n"
      "ChannelTitle 5 = \"East\" Trigger 5 = Off DigitalTitle 1 = \"Door\" ; a comment\n"
      "TriggerType = DigitalEdge TriggerThreshold = 8388608 OutputFileNbuffers = -7\n"
      "Title = \"Station ; 7\" EditorName = vim ObsoleteOptions = 0x1F AtodDriverName = \"Kv Tarlok 1\"\n"
      "DisplayColor = \"Brown\" UserCfgPpsLed = Programmed ReallyOldOptions = 1.5e-3\n";
  return WavixSaveIniFile((gOut + "/settings/default.ini").c_str()) == 1 &&
         Save("settings", "items.ini", Bytes(text.begin(), text.end()));
}

}  // namespace

// The core sends its messages to its host by this name.
void WavixHostMessage(int, int, int, const char* text) {
  std::fprintf(stderr, "tarlok_fuzz_seeds: %s\n", text ? text : "");
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tarlok_fuzz_seeds FIXTURES-DIR OUT-DIR\n");
    return 1;
  }
  const std::string fixtures = argv[1];
  gOut = argv[2];
  const std::string nmea = fixtures + "/nmea/";

  struct Variant {
    const char* name;
    std::function<void(sim::BoardConfig&)> set;
  };
  using sim::Receiver;
  const Variant variants[] = {
      {"garmin", [](sim::BoardConfig&) {}},
      {"trimble", [](sim::BoardConfig& c) { c.receiver = Receiver::Trimble; }},
      {"oncore", [](sim::BoardConfig& c) { c.receiver = Receiver::Oncore; }},
      {"garmin15x-capture",
       [&](sim::BoardConfig& c) { c.nmeaFile = nmea + "garmin15x.log"; }},
      {"oncore-capture",
       [&](sim::BoardConfig& c) {
         c.receiver = Receiver::Oncore;
         c.nmeaFile = nmea + "oncore.log";
       }},
      {"firefly-II-capture",
       [&](sim::BoardConfig& c) {
         c.receiver = Receiver::Trimble;
         c.nmeaFile = nmea + "firefly-II.log";
       }},
      {"no-fix", [](sim::BoardConfig& c) { c.fix = false; }},
      {"extra-sentences", [](sim::BoardConfig& c) { c.extraSentences = 6; }},
      {"bad-checksum", [](sim::BoardConfig& c) { c.badChecksumSentence = 3; }},
      {"lower-case-checksum", [](sim::BoardConfig& c) { c.lowerCaseChecksum = true; }},
      {"short-block", [](sim::BoardConfig& c) { c.blockCount = 5; }},
      {"missing-keyed-second", [](sim::BoardConfig& c) { c.missingKeyedSecond = 2; }},
      {"long-sentence", [](sim::BoardConfig& c) { c.longSentenceText = 75; }},
      {"no-temperature", [](sim::BoardConfig& c) { c.tempRaw = 0xFFFF; }},
      {"config-packet", [](sim::BoardConfig& c) { c.configPacket = true; }},
      {"dropped-packet", [](sim::BoardConfig& c) { c.dropPacket = 30; }},
      {"wrong-nibble", [](sim::BoardConfig& c) { c.badSeqPacket = 30; }},
      {"unknown-type", [](sim::BoardConfig& c) { c.badTypePacket = 30; }},
  };
  bool ok = true;
  for (const Variant& v : variants) {
    sim::BoardConfig config;
    config.signal = sim::Signal::Pattern;
    v.set(config);
    ok = StreamSeeds(v.name, config) && ok;
  }
  ok = SentenceSeeds("garmin15x", nmea + "garmin15x.log", 4) && ok;
  ok = SentenceSeeds("oncore", nmea + "oncore.log", 2) && ok;
  ok = SentenceSeeds("firefly-II", nmea + "firefly-II.log", 1) && ok;
  ok = DataFileSeeds(fixtures) && ok;
  ok = SettingsSeeds() && ok;
  return ok ? 0 : 1;
}
